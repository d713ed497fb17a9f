#!/usr/bin/python3
"""Makes the realistic corpus of the tag and import benchmarks.

  make_realistic_corpus.py FOLDER PER_KIND

Seven kinds (mp3, flac, m4a, ogg, opus, wav, wma), PER_KIND files each, in FOLDER/files.
Each file has a dozen tag fields with non-ASCII text; every other file carries a JPEG front
cover of 150 to 300 KB, and some MP3 and FLAC files a second picture (the back cover).
Durations run from 5 seconds to 4 minutes.

The audio is encoded once per kind and duration with ffmpeg; every file is a copy of one of
those, tagged with mutagen, in parallel. The sound is ten seconds of a tone with noise and
then digital silence, and the copies leave blocks of zeros as holes: the files have their
real sizes and layout, but the corpus takes little room on the disk (about 1.5 GB with 400
files of each kind). FOLDER/list.txt names the files, one a line, and is
written last: a folder with a list is complete, and a second run with the same arguments
does nothing.
"""

import base64
import os
import shutil
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor

from mutagen import asf, flac, id3, mp4, oggopus, oggvorbis, wave

KINDS = ["mp3", "flac", "m4a", "ogg", "opus", "wav", "wma"]
# Durations in seconds and how many files of each kind of every twelve have them.
DURATIONS = [(5, 4), (30, 4), (60, 2), (150, 1), (240, 1)]
ENCODE = {
    "mp3": ["-c:a", "libmp3lame", "-b:a", "128k"],
    "flac": ["-c:a", "flac"],
    "m4a": ["-c:a", "aac", "-b:a", "128k"],
    "ogg": ["-c:a", "libvorbis", "-q:a", "5"],
    "opus": ["-c:a", "libopus", "-b:a", "128k"],
    "wav": ["-c:a", "pcm_s16le"],
    "wma": ["-c:a", "wmav2", "-b:a", "128k"],
}

ARTISTS = ["Björk Guðmundsdóttir", "Sigur Rós", "Мумий Тролль", "坂本龍一", "Zoë Keating",
           "Ólafur Arnalds", "Café Tacvba", "Mötley Crüe", "Łona i Webber", "Ибрагим Ферре"]
GENRES = ["Électronique", "Post-Rock", "Рок", "Jazz", "Música Popular"]


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *args], check=True)


def make_base(work, kind, seconds):
    out = os.path.join(work, "base-%d.%s" % (seconds, kind))
    source = ["-f", "lavfi", "-i",
              "sine=frequency=330:sample_rate=44100:duration=%d" % seconds,
              "-f", "lavfi", "-i",
              "anoisesrc=color=pink:amplitude=0.01:sample_rate=44100:duration=%d" % seconds,
              "-filter_complex",
              "[0][1]amix=inputs=2,pan=stereo|c0=c0|c1=c0,volume=enable='gt(t,10)':volume=0"]
    ffmpeg(*source, "-map_metadata", "-1", *ENCODE[kind], out)
    return out


def make_picture(work, name, source, low, high):
    """A JPEG of `source` (a lavfi video source) between low and high bytes."""
    out = os.path.join(work, name)
    for quality in range(2, 20):
        ffmpeg("-f", "lavfi", "-i", source, "-frames:v", "1", "-q:v", str(quality), out)
        if os.path.getsize(out) <= high:
            break
    size = os.path.getsize(out)
    if not low <= size <= high:
        raise SystemExit("%s: %d bytes, wanted %d to %d" % (name, size, low, high))
    with open(out, "rb") as f:
        return f.read()


def fields(index, kind):
    artist = ARTISTS[index % len(ARTISTS)]
    album_no = index // 10
    return {
        "title": "Piste %d — «Überschrift» 曲 %d" % (index % 10 + 1, index),
        "artist": artist,
        "album": "Album n° %d: Ñandú / Ёлка" % album_no,
        "albumartist": ARTISTS[album_no % len(ARTISTS)],
        "date": str(1970 + index % 50),
        "genre": GENRES[index % len(GENRES)],
        "track": index % 10 + 1,
        "tracks": 10,
        "disc": 1,
        "discs": 1,
        "composer": "Jean-Sébastien Bâch & Дмитрий Шостакович",
        "comment": "Aufgenommen in Zürich; 録音 %s %d" % (kind, index),
        "label": "Étiquette Ørsted",
        "isrc": "DEA%02d%07d" % (index % 100, index),
    }


def picture_block(data, kind, description):
    picture = flac.Picture()
    picture.type = kind
    picture.mime = "image/jpeg"
    picture.desc = description
    picture.width = picture.height = 1000
    picture.depth = 24
    picture.data = data
    return picture


def tag_file(job):
    path, kind, index, pictures = job
    f = fields(index, kind)
    if kind in ("mp3", "wav"):
        if kind == "mp3":
            tags = id3.ID3()
        else:
            audio = wave.WAVE(path)
            audio.add_tags()
            tags = audio.tags
        tags.add(id3.TIT2(encoding=3, text=f["title"]))
        tags.add(id3.TPE1(encoding=3, text=f["artist"]))
        tags.add(id3.TALB(encoding=3, text=f["album"]))
        tags.add(id3.TPE2(encoding=3, text=f["albumartist"]))
        tags.add(id3.TDRC(encoding=3, text=f["date"]))
        tags.add(id3.TCON(encoding=3, text=f["genre"]))
        tags.add(id3.TRCK(encoding=3, text="%d/%d" % (f["track"], f["tracks"])))
        tags.add(id3.TPOS(encoding=3, text="%d/%d" % (f["disc"], f["discs"])))
        tags.add(id3.TCOM(encoding=3, text=f["composer"]))
        tags.add(id3.COMM(encoding=3, lang="deu", desc="", text=f["comment"]))
        tags.add(id3.TPUB(encoding=3, text=f["label"]))
        tags.add(id3.TSRC(encoding=3, text=f["isrc"]))
        for picture_type, data in pictures:
            tags.add(id3.APIC(encoding=3, mime="image/jpeg", type=picture_type,
                              desc="Cover %d" % picture_type, data=data))
        version = 3 if index % 2 else 4
        if kind == "mp3":
            tags.save(path, v2_version=version)
        else:
            audio.save(v2_version=version)
    elif kind in ("flac", "ogg", "opus"):
        audio = {"flac": flac.FLAC, "ogg": oggvorbis.OggVorbis, "opus": oggopus.OggOpus}[kind](path)
        if audio.tags is None:
            audio.add_tags()
        audio["TITLE"] = f["title"]
        audio["ARTIST"] = f["artist"]
        audio["ALBUM"] = f["album"]
        audio["ALBUMARTIST"] = f["albumartist"]
        audio["DATE"] = f["date"]
        audio["GENRE"] = f["genre"]
        audio["TRACKNUMBER"] = str(f["track"])
        audio["TRACKTOTAL"] = str(f["tracks"])
        audio["DISCNUMBER"] = str(f["disc"])
        audio["COMPOSER"] = f["composer"]
        audio["COMMENT"] = f["comment"]
        audio["LABEL"] = f["label"]
        audio["ISRC"] = f["isrc"]
        blocks = [picture_block(data, t, "Cover %d" % t) for t, data in pictures]
        if kind == "flac":
            for block in blocks:
                audio.add_picture(block)
        elif blocks:
            audio["METADATA_BLOCK_PICTURE"] = [
                base64.b64encode(b.write()).decode("ascii") for b in blocks]
        audio.save()
    elif kind == "m4a":
        audio = mp4.MP4(path)
        if audio.tags is None:
            audio.add_tags()
        audio["\xa9nam"] = f["title"]
        audio["\xa9ART"] = f["artist"]
        audio["\xa9alb"] = f["album"]
        audio["aART"] = f["albumartist"]
        audio["\xa9day"] = f["date"]
        audio["\xa9gen"] = f["genre"]
        audio["trkn"] = [(f["track"], f["tracks"])]
        audio["disk"] = [(f["disc"], f["discs"])]
        audio["\xa9wrt"] = f["composer"]
        audio["\xa9cmt"] = f["comment"]
        audio["----:com.apple.iTunes:LABEL"] = f["label"].encode("utf-8")
        audio["----:com.apple.iTunes:ISRC"] = f["isrc"].encode("utf-8")
        if pictures:
            audio["covr"] = [mp4.MP4Cover(data, mp4.MP4Cover.FORMAT_JPEG) for _, data in pictures]
        audio.save()
    elif kind == "wma":
        audio = asf.ASF(path)
        audio["Title"] = f["title"]
        audio["Author"] = f["artist"]
        audio["WM/AlbumTitle"] = f["album"]
        audio["WM/AlbumArtist"] = f["albumartist"]
        audio["WM/Year"] = f["date"]
        audio["WM/Genre"] = f["genre"]
        audio["WM/TrackNumber"] = str(f["track"])
        audio["WM/PartOfSet"] = "%d/%d" % (f["disc"], f["discs"])
        audio["WM/Composer"] = f["composer"]
        audio["Description"] = f["comment"]
        audio["WM/Publisher"] = f["label"]
        audio["WM/ISRC"] = f["isrc"]
        values = []
        for picture_type, data in pictures:
            blob = (bytes([picture_type]) + len(data).to_bytes(4, "little") +
                    "image/jpeg".encode("utf-16-le") + b"\0\0" +
                    ("Cover %d" % picture_type).encode("utf-16-le") + b"\0\0" + data)
            values.append(asf.ASFByteArrayAttribute(blob))
        if values:
            audio["WM/Picture"] = values
        audio.save()


def sparse_copy(source, target):
    """A copy that leaves blocks of zeros as holes."""
    block = 65536
    zeros = bytes(block)
    with open(source, "rb") as src, open(target, "wb") as dst:
        while True:
            chunk = src.read(block)
            if not chunk:
                break
            if chunk == zeros[:len(chunk)]:
                dst.seek(len(chunk), os.SEEK_CUR)
            else:
                dst.write(chunk)
        dst.truncate()


def copy_and_tag(job):
    base, path, kind, index, pictures = job
    sparse_copy(base, path)
    tag_file((path, kind, index, pictures))
    return path


def main():
    folder, per_kind = sys.argv[1], int(sys.argv[2])
    work = os.path.join(folder, "base")
    files = os.path.join(folder, "files")
    os.makedirs(work, exist_ok=True)
    os.makedirs(files, exist_ok=True)
    jobs = max(1, min(8, os.cpu_count() or 1))
    with ProcessPoolExecutor(jobs) as pool:
        bases = {(kind, seconds): pool.submit(make_base, work, kind, seconds)
                 for kind in KINDS for seconds, _ in DURATIONS}
        covers = [pool.submit(make_picture, work, "front%d.jpg" % i, source, 150_000, 300_000)
                  for i, source in enumerate([
                      "mandelbrot=size=1000x1000:maxiter=200",
                      "testsrc2=size=1000x1000,noise=alls=30:allf=t",
                      "testsrc=size=1000x1000,noise=alls=25:allf=t",
                      "smptebars=size=1000x1000,noise=alls=35:allf=t"])]
        back = pool.submit(make_picture, work, "back.jpg", "smptehdbars=size=600x600,noise=alls=20",
                           20_000, 300_000)
        bases = {key: value.result() for key, value in bases.items()}
        covers = [c.result() for c in covers]
        back = back.result()

        slots = [seconds for seconds, weight in DURATIONS for _ in range(weight)]
        todo = []
        for kind in KINDS:
            for index in range(per_kind):
                pictures = []
                if index % 2 == 1:
                    pictures.append((3, covers[(index // 2) % len(covers)]))
                    if kind in ("mp3", "flac") and index % 8 == 1:
                        pictures.append((4, back))
                seconds = slots[(index * 7) % len(slots)]
                path = os.path.join(files, "%s-%04d.%s" % (kind, index, kind))
                todo.append((bases[(kind, seconds)], path, kind, index, pictures))
        done = list(pool.map(copy_and_tag, todo, chunksize=16))
    with open(os.path.join(folder, "list.tmp"), "w", encoding="utf-8") as out:
        out.write("\n".join(done) + "\n")
    shutil.rmtree(work)
    os.replace(os.path.join(folder, "list.tmp"), os.path.join(folder, "list.txt"))


if __name__ == "__main__":
    main()
