#pragma once
// The image module's routines that need no window: the country list, country
// code normalising, thumbnails and picture loading, the blank-CD picture.

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QVariant>

struct TCountry {
    QString Code; // what the catalogue stores in CountryCode
    QString Name; // English name
};

// The 250 countries sorted by name ignoring ASCII case; the drop-down adds the
// "Empty" entry in front. Read-only, safe from any thread.
const QList<TCountry> &CountryList();

// A country code for a code or English name; null when none fits.
QVariant NormalizeCountryCode(const QString &text);
// The picture scaled to LargeHeight pixels high, saved in its own format;
// null for null and when decoding or saving fails. A thumbnail kept by
// KeepThumbnailMadeAhead for the same bytes and height is handed out instead.
QVariant MakeThumbnail(const QVariant &picture);

// What an importer needs to know of a picture's bytes before it takes them: whether they
// decode (as TCoverPicture::loadFromBytes finds), their format and size (as the decoded
// picture has it), and the thumbnail MakeThumbnail makes of them. A JPEG is decoded once,
// at the thumbnail's size; the decoder reads the whole stream for that, so damage in it
// is found as a full decode finds it. Safe on any thread.
struct TPictureCheck {
    bool Decodes = false;
    QByteArray Format;
    QSize Size;
    QVariant Thumbnail; // null when none could be made
    int ThumbnailHeight = 0;
};
TPictureCheck CheckPicture(const QByteArray &bytes);

// Keeps the thumbnail a check made, on a worker, of picture bytes about to be written, so
// that MakeThumbnail on the writing thread hands it out instead of decoding them again.
// Each is handed out once; only the last few are kept.
void KeepThumbnailMadeAhead(const QByteArray &picture, const TPictureCheck &check);
// The image file decoded and saved again in its own format; null when the
// file does not exist or cannot be read.
QVariant LoadImageFileAsBytes(const QString &fileName);

// The picture shown for a release without one (PNG bytes). Drawing and encoding it takes
// a noticeable part of a start, so it is made on first use: GetBlankCDPicture makes it
// when needed; BlankCDPictureValue holds it once made (InitBlankCDPicture makes it now).
extern QVariant BlankCDPictureValue;
void InitBlankCDPicture();
const QVariant &GetBlankCDPicture();
