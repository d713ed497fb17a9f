// The built-in SQL templates of the SQL importers: four per source, named by the source's
// prefix and the kind. Access sources run in SQLite after staging, so their templates are
// written in SQLite's dialect; MusicLabel's in Firebird's, with placeholders the importer
// fills from the schema it finds.

#include "import/databases/uImport_SQL.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace {

// Minutes and seconds "m:ss" of a text column in SQLite, as a fraction of a day; "0:00"
// stands in for a null or blank text.
#define MINSEC_DAYS(col)                                                                           \
    "((CAST(substr(COALESCE(NULLIF(TRIM(" col "), ''), '0:00'), 1, "                               \
    "instr(COALESCE(NULLIF(TRIM(" col "), ''), '0:00'), ':') - 1) AS INTEGER) * 60 + "             \
    "CAST(substr(COALESCE(NULLIF(TRIM(" col "), ''), '0:00'), "                                    \
    "instr(COALESCE(NULLIF(TRIM(" col "), ''), '0:00'), ':') + 1) AS INTEGER)) / 86400.0)"

// A yyyymmdd number between 19000101 and 21000101 as a date text; null for anything else.
#define YMD_DATE(col)                                                                              \
    "(CASE WHEN typeof(" col ") IN ('integer', 'real') AND " col " BETWEEN 19000101 AND "          \
    "21000101 THEN printf('%04d-%02d-%02d', CAST(" col " AS INTEGER) / 10000, "                    \
    "CAST(" col " AS INTEGER) / 100 % 100, CAST(" col " AS INTEGER) % 100) END)"

// Gives the map of built-in templates, keyed by source prefix and kind in upper case. A source's
// templates work together through AlbumID: the tracks template filters by :AlbumID, so the list
// and release templates must deliver that key from the same expression and in a matching type. It
// need not be a number: WENSOFT uses TOC, MUSIC_DATABASE_2000 the album title itself, while
// MUSICLABEL casts Media_ID to an integer in all three places. The column aliases are the common
// vocabulary of the sources, so a renamed alias is a changed field, not a cosmetic edit.
const QHash<QString, QString> &templates()
{
    // TrackLength is a fraction of a day in the SQLite templates that compute it. A track of 205
    // seconds gives 205 / 86400.0, about 0.00237, from "3:25" through MINSEC_DAYS, from 3.25 in
    // GSOFT4U (3 * 60 + 25), or from 205000 divided by 86400000.0 in ALBUM_PLAYER. The decimal
    // point matters: SQLite divides integers without a fraction, giving 0. YMD_DATE splits
    // 20040315 into 2004, 3 and 15 and prints 2004-03-15. A LinkP of "12-2" means album 12, disc
    // 2. In CATRAXX a SortBy of 3 among 5 ratings becomes 6, and an empty rating table gives null.
    static const QHash<QString, QString> all{
        // ---- Zorvane (SQLite) ----
        {u"ZRV_COUNT"_s, u"SELECT COUNT(*) as C FROM Releases2"_s},
        {u"ZRV_SELECT"_s, uR"(SELECT R.ID AS AlbumID, R.Artist, R.ReleaseYear, R.ReleaseName,
  (SELECT COUNT(*) FROM Tracks2 T WHERE T.ReleaseID = R.ID) AS TracksCount
FROM Releases2 R)"_s},
        {u"ZRV_RELEASES"_s, u"SELECT ID as AlbumID, * From Releases2"_s},
        {u"ZRV_TRACKS"_s,
         u"SELECT ReleaseID as AlbumID, * FROM Tracks2 WHERE ReleaseID = :AlbumID"_s},

        // ---- Catraxx (Access, staged) ----
        {u"CATRAXX_COUNT"_s, u"SELECT COUNT(AlbumID) AS C FROM Album"_s},
        {u"CATRAXX_SELECT"_s, uR"(SELECT A.AlbumID, A.ArtistSort AS Artist,
  COALESCE(A.Title, 'Release') AS ReleaseName,
  CAST(A.Released AS INTEGER) AS ReleaseYear,
  (SELECT COUNT(*) FROM Track T WHERE T.AlbumID = A.AlbumID) AS TracksCount
FROM Album A)"_s},
        {u"CATRAXX_RELEASES"_s,
         QStringLiteral(
             "SELECT A.AlbumID, A.ArtistSort AS Artist, COALESCE(A.Title, 'Release') AS "
             "ReleaseName,\n"
             "  F.Format AS MediaType, G.Genre AS Genre, L.Label AS Label, LO.Location AS "
             "Location,\n"
             "  CAST(A.Released AS INTEGER) AS ReleaseYear, A.BarCode AS Barcode, S.Status AS "
             "Status,\n"
             "  1 AS Quantity, A.ASIN AS ASIN,\n"
             "  ROUND((SELECT PR.SortBy FROM PersonalRating PR WHERE PR.PersonalRatingID = "
             "A.PersonalRatingID) * 10.0\n"
             "    / NULLIF((SELECT COUNT(*) FROM PersonalRating), 0)) AS Rating,\n"
             "  CR.Condition AS ConditionMedia, CS.Condition AS Condition, C.Country AS "
             "CountryText,\n"
             "  'Catraxx' AS DataProvider, A.Notes_PlainText AS Comments, A.Live AS IsLive, 0 AS "
             "IsRare,\n"
             "  SP.SPARS AS Spars, A.Price AS Price, 'USD' AS Currency, A.Value AS PriceValue,\n"
             "  A.SellingPrice AS SellingPrice,\n"
             "  " YMD_DATE(
                 "A.DateAcquired") " AS DatePurchased,\n"
                                   "  " YMD_DATE(
                                       "A.Registered") " AS DateAdded,\n"
                                                       "  (SELECT I.Image FROM AlbumImage I WHERE "
                                                       "I.AlbumID = A.AlbumID AND I.\"Index\" <= "
                                                       "1\n"
                                                       "     ORDER BY I.\"Index\" LIMIT 1) AS "
                                                       "LargePicture,\n"
                                                       "  A.CatalogNumber AS CatalogNO, A.Sides AS "
                                                       "Sides, A.Reissue AS IsReissue,\n"
                                                       "  A.Compilation AS IsCompilation, A.Promo "
                                                       "AS IsPromo, P.Packaging AS Packaging,\n"
                                                       "  A.DiscCount AS DiscCount, A.DiscogsID AS "
                                                       "DiscogsID, AF.AcquiredFrom AS "
                                                       "PurchaseStore,\n"
                                                       "  A.LastModified AS LastModified, "
                                                       "VC.VinylColor AS MediaColor,\n"
                                                       "  NULL AS ReleaseDate, NULL AS BuyNowLink, "
                                                       "NULL AS No, NULL AS Composer, NULL AS "
                                                       "Composition,\n"
                                                       "  NULL AS Conductor, NULL AS Orchestra, "
                                                       "NULL AS Chorus, NULL AS Channels, NULL AS "
                                                       "OwnerId,\n"
                                                       "  NULL AS Link\n"
                                                       "FROM Album A\n"
                                                       "  LEFT JOIN Format F ON F.FormatID = "
                                                       "A.FormatID\n"
                                                       "  LEFT JOIN Genre G ON G.GenreID = "
                                                       "A.PrimaryGenreID\n"
                                                       "  LEFT JOIN Label L ON L.LabelID = "
                                                       "A.LabelID\n"
                                                       "  LEFT JOIN Location LO ON LO.LocationID = "
                                                       "A.LocationID\n"
                                                       "  LEFT JOIN Status S ON S.StatusID = "
                                                       "A.StatusID\n"
                                                       "  LEFT JOIN ConditionRecord CR ON "
                                                       "CR.ConditionRecordID = "
                                                       "A.ConditionRecordID\n"
                                                       "  LEFT JOIN ConditionSleeve CS ON "
                                                       "CS.ConditionSleeveID = "
                                                       "A.ConditionSleeveID\n"
                                                       "  LEFT JOIN Country C ON C.CountryID = "
                                                       "A.CountryID\n"
                                                       "  LEFT JOIN SPARS SP ON SP.SPARSID = "
                                                       "A.SPARSID\n"
                                                       "  LEFT JOIN Packaging P ON P.PackagingID = "
                                                       "A.PackagingID\n"
                                                       "  LEFT JOIN AcquiredFrom AF ON "
                                                       "AF.AcquiredFromID = A.AcquiredFromID\n"
                                                       "  LEFT JOIN VinylColor VC ON "
                                                       "VC.VinylColorID = A.VinylColorID")},
        {u"CATRAXX_TRACKS"_s, uR"(SELECT T.AlbumID, COALESCE(T.ArtistSort, A.ArtistSort) AS Artist,
  T."Index" AS TrackNo, T.Title AS TrackTitle, T.Length / 86400.0 AS TrackLength,
  T.DiscNo AS DiscNo, T.Side AS Side, G.Genre AS Genre,
  ROUND((SELECT PR.SortBy FROM PersonalRating PR WHERE PR.PersonalRatingID = T.PersonalRatingID)
    * 10.0 / NULLIF((SELECT COUNT(*) FROM PersonalRating), 0)) AS Rating,
  T.Live AS IsLive, T.Blank AS IsBlank, T.Hidden AS IsHidden, T.Instrumental AS IsInstrumental,
  T.BPM AS BPM, T.AudioBitrate AS Bitrate, T.Lyrics_PlainText AS Lyrics,
  T.Notes_PlainText AS Comments
FROM Track T
  JOIN Album A ON A.AlbumID = T.AlbumID
  LEFT JOIN Genre G ON G.GenreID = T.PrimaryGenreID
WHERE T.AlbumID = :AlbumID
ORDER BY T.DiscNo, T."Index")"_s},

        // ---- CodeAero MusicLabel (Firebird) ----
        {u"MUSICLABEL_COUNT"_s, u"SELECT COUNT(*) AS C FROM Media"_s},
        {u"MUSICLABEL_SELECT"_s, uR"(SELECT CAST(M.Media_ID AS INTEGER) AS AlbumID,
  COALESCE(M.Title, 'Empty') AS ReleaseName, COALESCE(M.Artist, 'Empty') AS Artist,
  COALESCE(M.ReleaseYear, M.orig_releaseyear) AS ReleaseYear,
  (SELECT COUNT(*) FROM Track T WHERE T.Media_ID = M.Media_ID) AS TracksCount
FROM Media M)"_s},
        {u"MUSICLABEL_RELEASES"_s, uR"(SELECT CAST(M.Media_ID AS INTEGER) AS AlbumID,
  COALESCE(M.Title, 'Empty') AS ReleaseName, COALESCE(M.Artist, 'Empty') AS Artist,
  COALESCE(M.ReleaseYear, M.orig_releaseyear) AS ReleaseYear,
  M.RecordLabel AS Label, MT.MediaName AS MediaType, S.StyleName AS Genre,
  M.Location AS Location, M.Status AS Status, M.Price AS Price, M.RealValue AS PriceValue,
  {CONDITION_EXPR} AS Condition, M.BuyDate AS DatePurchased, M.Date_Modified AS LastModified,
  CAST(M.Nr AS INTEGER) AS "No", {UPC_EXPR} AS Barcode, M.Rating AS Rating,
  M.Composer AS Composer, M.Location AS CountryText, M.NumberInSet AS DiscCount,
  COALESCE(M.FrontCover_blob, M.Backcover_blob, G.FRONTCOVER_BLOB) AS LargePicture,
  M.Backcover_blob AS LargePictureBack
FROM Media M
  LEFT JOIN MediaType MT ON MT.MediaType_ID = M.MediaType_ID
  LEFT JOIN Style S ON S.StyleID = M.StyleID
  LEFT JOIN MEDIA_GFX G ON G.MEDIA_ID = M.Media_ID
  {CONDITION_JOIN})"_s},
        {u"MUSICLABEL_TRACKS"_s,
         uR"(SELECT CAST(T.Media_ID AS INTEGER) AS AlbumID, T.Listnr AS TrackNo,
  T.Title AS TrackTitle, T.Artist AS Artist, T.BPM AS BPM, S.StyleName AS Genre,
  T.Rating AS Rating, {TRACK_LENGTH_EXPR} AS TrackLength, T.Composer AS Composer,
  FA.MediaPath AS FilePath, M.NumberInSet AS DiscNo, {VINYL_SIDE_EXPR} AS Side
FROM Track T
  JOIN Media M ON M.Media_ID = T.Media_ID
  LEFT JOIN Style S ON S.StyleID = T.StyleID
  LEFT JOIN FILEASSOCIATION FA ON FA.Media_ID = T.Media_ID AND FA.ListNR = T.ListNR
WHERE CAST(T.Media_ID AS INTEGER) = :AlbumID
ORDER BY T.Listnr)"_s},

        // ---- GSOFT4U Music Collection (Access, staged) ----
        {u"GSOFT4U_COUNT"_s, u"SELECT COUNT(*) AS C FROM Media"_s},
        {u"GSOFT4U_SELECT"_s, uR"(SELECT M.ID AS AlbumID,
  COALESCE(NULLIF(A.Singer, ''), A.Composer) AS Artist, M.Title AS ReleaseName,
  A.Released AS ReleaseYear,
  (SELECT COUNT(*) FROM Track T WHERE T.Media_ID = M.ID) AS TracksCount
FROM Media M LEFT JOIN ALBUM A ON A.ID = M.ALBUM_ID)"_s},
        {u"GSOFT4U_RELEASES"_s, uR"(SELECT M.ID AS AlbumID,
  COALESCE(NULLIF(A.Singer, ''), A.Composer) AS Artist, M.Title AS ReleaseName,
  A.Released AS ReleaseYear, A.Format AS MediaType, A.Genre AS Genre, A.Barcode AS Barcode,
  A.Label AS Label, A.Catalog_Num AS CatalogNo, A.Price AS Price, A.Packaging AS Packaging,
  A.Bands AS Channels, A.Live AS IsLive, A.Compilation AS IsCompilation,
  A.Remastered AS IsReissue, A.Country AS CountryText, A.Weblink AS Link,
  A.Date_Bought AS DatePurchased, A.Media_Num AS DiscCount, A.Copies_Num AS Quantity,
  A.AValue AS PriceValue, A.BOUGHT_FROM AS PurchaseStore, A.SPARSCODE AS Spars,
  M.Composer AS Composer, M.Conductor AS Conductor, M.Orchestra AS Orchestra,
  M.State AS Status, M.Located AS FolderPath, M.Comments AS Comments, M.Condition AS Condition,
  '%ALLUSERSPROFILE%/GSoft4U/Music Collection/Covers/' || A.Cover AS LargePicture_Path
FROM Media M LEFT JOIN ALBUM A ON A.ID = M.ALBUM_ID)"_s},
        {u"GSOFT4U_TRACKS"_s, uR"(SELECT T.Media_ID AS AlbumID, T.Title AS TrackTitle,
  COALESCE(NULLIF(T.Artist, ''), NULLIF(A.Singer, ''), M.Composer) AS Artist, T.Genre AS Genre,
  COALESCE(NULLIF(T.Composer, ''), M.Composer) AS Composer,
  ((CAST(T.Duration AS INTEGER) * 60) + ROUND((T.Duration - CAST(T.Duration AS INTEGER)) * 100))
    / 86400.0 AS TrackLength,
  T.Lyrics AS Lyrics, M.Series_Id AS DiscNo, M.Located || T.Filename AS FilePath,
  T.ID - (SELECT MIN(T2.ID) FROM Track T2 WHERE T2.Media_ID = T.Media_ID) + 1 AS TrackNo
FROM Track T JOIN Media M ON M.ID = T.Media_ID LEFT JOIN ALBUM A ON A.ID = M.ALBUM_ID
WHERE T.Media_ID = :AlbumID
ORDER BY T.ID)"_s},

        // ---- MusicNizer (SQLite) ----
        {u"MUSICNIZER_COUNT"_s, u"SELECT COUNT(*) AS C FROM movies"_s},
        {u"MUSICNIZER_SELECT"_s,
         uR"(SELECT m.code AS AlbumID, COALESCE(p.name_sort, p.name) AS Artist,
  d.title AS ReleaseName, d.year AS ReleaseYear,
  (SELECT COUNT(*) FROM tracks t WHERE t.movie = m.code) AS TracksCount
FROM movies m LEFT JOIN data d ON d.movie = m.code LEFT JOIN persons p ON p.code = d.artist)"_s},
        {u"MUSICNIZER_RELEASES"_s,
         uR"(SELECT m.code AS AlbumID, COALESCE(p.name_sort, p.name) AS Artist,
  d.title AS ReleaseName, d.year AS ReleaseYear, d.label AS Label, d.comment AS Comments,
  m.filename AS FolderPath, m.date_add AS DateAdded, m.date_update AS LastModified,
  (SELECT c.code FROM movies_codes c WHERE c.movie = m.code AND c.script = 'MusicBrainz' LIMIT 1)
    AS MusicBrainzID,
  (SELECT c.code FROM movies_codes c WHERE c.movie = m.code AND c.script = 'Discogs' LIMIT 1)
    AS DiscogsID,
  (SELECT c.script FROM movies_codes c WHERE c.movie = m.code LIMIT 1) AS DataProvider,
  (SELECT '%RelativePath%/Covers/' || i.path FROM images i WHERE i.movie = m.code LIMIT 1)
    AS LargePicture_Path,
  CASE WHEN m.in_collection = 1 THEN 'In collection' WHEN m.for_sale = 1 THEN 'For sale'
       WHEN m.Wanted = 1 THEN 'Wanted' END AS Status,
  d.rating AS Rating,
  (SELECT mn.name FROM editions e JOIN manuals mn ON mn.code = e.media_format
     WHERE e.movie = m.code LIMIT 1) AS MediaType,
  (SELECT e.barcode FROM editions e WHERE e.movie = m.code LIMIT 1) AS Barcode
FROM movies m LEFT JOIN data d ON d.movie = m.code LEFT JOIN persons p ON p.code = d.artist)"_s},
        {u"MUSICNIZER_TRACKS"_s,
         uR"(SELECT t.movie AS AlbumID, t.artist AS Artist, t.title AS TrackTitle,
  t.filename AS FilePath, t.bitrate AS Bitrate, t.disc_nom AS DiscNo, t.rating AS Rating,
  t.track_number AS TrackNo, t.duration / 86400.0 AS TrackLength, t.genre AS Genre,
  t.lyrics AS Lyrics
FROM tracks t WHERE t.movie = :AlbumID ORDER BY t.disc_nom, t.track_number)"_s},

        // ---- CD Trustee (Access, staged) ----
        {u"CD_TRUSTEE_COUNT"_s, u"SELECT COUNT(*) AS C FROM tblAlbums"_s},
        {u"CD_TRUSTEE_SELECT"_s,
         uR"(SELECT A.AlbumID, COALESCE(NULLIF(TRIM(A.Title), ''), 'Release') AS ReleaseName,
  COALESCE(NULLIF(TRIM(A.Artist), ''), R.Artist) AS Artist, A.Year AS ReleaseYear,
  (SELECT COUNT(*) FROM tblTracks T WHERE T.AlbumID = A.AlbumID) AS TracksCount
FROM tblAlbums A LEFT JOIN tblArtists R ON R.ArtistID = A.ArtistID)"_s},
        {u"CD_TRUSTEE_RELEASES"_s,
         uR"(SELECT A.AlbumID, COALESCE(NULLIF(TRIM(A.Title), ''), 'Release') AS ReleaseName,
  COALESCE(NULLIF(TRIM(A.Artist), ''), R.Artist) AS Artist, A.Year AS ReleaseYear,
  A.Label AS Label, COALESCE(A.SubGenre, A.Genre) AS Genre, A.TotalInSet AS DiscCount,
  A.Price AS Price, A.Quantity AS Quantity, A.Location AS Location,
  A.Compilation AS IsCompilation, A.MediaType AS MediaType, A.Notes AS Comments,
  A.LastUpdateByUser AS LastModified, A.DateAdded AS DateAdded,
  '%RelativePath%/Pictures/' || A.TitleUid || 'F.jpg' AS LargePicture_Path
FROM tblAlbums A LEFT JOIN tblArtists R ON R.ArtistID = A.ArtistID)"_s},
        {u"CD_TRUSTEE_TRACKS"_s,
         QStringLiteral(
             "SELECT T.AlbumID, R.Artist AS Artist, T.Title AS TrackTitle, T.TrackID AS "
             "TrackNo,\n"
             "  T.Lyrics AS Lyrics, T.Notes AS Comments, COALESCE(T.Genre, A.SubGenre, A.Genre) "
             "AS Genre,\n"
             "  A.NumberInSet AS DiscNo, " MINSEC_DAYS(
                 "T.Duration") " AS TrackLength\n"
                               "FROM tblTracks T JOIN tblAlbums A ON A.AlbumID = T.AlbumID\n"
                               "  LEFT JOIN tblArtists R ON R.ArtistID = T.ArtistID\n"
                               "WHERE T.AlbumID = :AlbumID ORDER BY T.TrackID")},

        // ---- Extreme Music Manager (Access, staged) ----
        // A track's LinkP is "<album>-<disc>".
        {u"EXTREME_MUSIC_MANAGER_COUNT"_s, u"SELECT COUNT(*) AS C FROM Albums"_s},
        {u"EXTREME_MUSIC_MANAGER_SELECT"_s,
         uR"(SELECT A.AlbumID, COALESCE(NULLIF(A.Title, ''), 'Release') AS ReleaseName,
  A.Artists AS Artist, A.PublicationDate AS ReleaseYear,
  (SELECT COUNT(*) FROM Tracks T WHERE instr(T.LinkP, '-') > 0
     AND CAST(substr(T.LinkP, 1, instr(T.LinkP, '-') - 1) AS INTEGER) = A.AlbumID) AS TracksCount
FROM Albums A)"_s},
        {u"EXTREME_MUSIC_MANAGER_RELEASES"_s,
         uR"(SELECT A.AlbumID, COALESCE(NULLIF(A.Title, ''), 'Release') AS ReleaseName,
  A.Artists AS Artist, A.Country AS CountryText, A.Genre AS Genre,
  A.ReleaseYear AS ReleaseYear, A.AlbumLabel AS Label, A.UPC AS Barcode,
  A.Condition AS Condition, A.PublicationDate AS ReleaseDate, A.Live AS IsLive,
  A.Store AS PurchaseStore,
  '%RelativePath%/%DBFilenameWithoutExt%_cover/' || A.FrontCover AS LargePicture_Path,
  A.CurrentValue AS PriceValue, A.Format AS MediaType, A.Location AS Location,
  A.PersonalRating AS Rating, A.Notes AS Comments, A.PurchaseDate AS DatePurchased,
  A.PurchasePrice AS Price, A.Quantity AS Quantity, A.WebLinkScript AS Link, A.Rare AS IsRare,
  A.DateAdded AS DateAdded
FROM Albums A)"_s},
        {u"EXTREME_MUSIC_MANAGER_TRACKS"_s,
         uR"(SELECT A.AlbumID, CAST(substr(T.LinkP, instr(T.LinkP, '-') + 1) AS INTEGER) AS DiscNo,
  T.Title AS TrackTitle, T.Sequence AS TrackNo, T.PersonalRating AS Rating,
  T.Notes AS Comments, T.Live AS IsLive, T.Lyrics AS Lyrics, T.Bitrate AS Bitrate,
  COALESCE(T.Genre, A.Genre) AS Genre, A.Artists AS Artist, T.Length / 86400.0 AS TrackLength
FROM Tracks T JOIN Albums A
  ON instr(T.LinkP, '-') > 0 AND CAST(substr(T.LinkP, 1, instr(T.LinkP, '-') - 1) AS INTEGER) = A.AlbumID
WHERE A.AlbumID = :AlbumID
ORDER BY DiscNo, T.Sequence)"_s},

        // ---- AlbumPlayer (Access, staged) ----
        {u"ALBUM_PLAYER_COUNT"_s, u"SELECT COUNT(*) AS C FROM Album"_s},
        {u"ALBUM_PLAYER_SELECT"_s,
         uR"(SELECT A.AlbumID, COALESCE(NULLIF(A.Title, ''), 'Release') AS ReleaseName,
  A.Artist AS Artist, A.ReleaseDate AS ReleaseYear,
  (SELECT COUNT(*) FROM AlbumTrack T WHERE T.AlbumID = A.AlbumID) AS TracksCount
FROM Album A)"_s},
        {u"ALBUM_PLAYER_RELEASES"_s,
         uR"(SELECT A.AlbumID, COALESCE(NULLIF(A.Title, ''), 'Release') AS ReleaseName,
  A.Artist AS Artist, A.Composer AS Composer, A.Conductor AS Conductor,
  A.Orchestra AS Orchestra, A.DateAdded AS DateAdded, A.ReleaseDate AS ReleaseDate,
  A.Comment AS Comments, A.Label AS Label, A.CatalogNumber AS CatalogNO,
  A.MusicBrainzID AS MusicBrainzID, A.DiscogsID AS DiscogsID, A.Genre AS Genre,
  '%RelativePath%/Images/Albums/' || CAST(A.AlbumID AS TEXT) || '/' || A.FrontCover
    AS LargePicture_Path
FROM Album A)"_s},
        {u"ALBUM_PLAYER_TRACKS"_s,
         uR"(SELECT T.AlbumID, T.TrackIndex + 1 AS TrackNo, T.Comment AS Comments,
  T.Filename AS FilePath, T.Bitrate AS Bitrate, T.Title AS TrackTitle,
  COALESCE(T.Artist, A.Artist) AS Artist, T.Composer AS Composer, T.Conductor AS Conductor,
  T.Orchestra AS Orchestra, T.Length / 86400000.0 AS TrackLength
FROM AlbumTrack T JOIN Album A ON A.AlbumID = T.AlbumID
WHERE T.AlbumID = :AlbumID ORDER BY T.TrackIndex)"_s},

        // ---- Wensoftware Music Library (Access, staged) ----
        {u"WENSOFT_COUNT"_s, u"SELECT COUNT(*) AS C FROM AudioAlbum"_s},
        {u"WENSOFT_SELECT"_s, uR"(SELECT A.TOC AS AlbumID, A.Artist AS Artist,
  COALESCE(NULLIF(A.Title, ''), 'Release') AS ReleaseName, A.Year AS ReleaseYear,
  (SELECT COUNT(*) FROM AudioTrack T WHERE T.TOC = A.TOC) AS TracksCount
FROM AudioAlbum A)"_s},
        {u"WENSOFT_RELEASES"_s, uR"(SELECT A.TOC AS AlbumID, A.Artist AS Artist,
  COALESCE(NULLIF(A.Title, ''), 'Release') AS ReleaseName, A.Year AS ReleaseYear,
  A.Composer AS Composer, A.Conductor AS Conductor, A.Genre AS Genre, A.Label AS Label,
  A.Country AS CountryText, A.CatalogNo AS CatalogNo, A.ReferenceNo AS No,
  A.Media AS MediaType, A.Packaging AS Packaging, A.Cover AS LargePicture_URL,
  A.Location AS Location, A.URL AS Link, A.Cost AS Price, A.Value AS PriceValue,
  A.RecordCondition AS Condition, A.Status AS Status, A.AcquiredFrom AS PurchaseStore,
  A.Comment AS Comments
FROM AudioAlbum A)"_s},
        {u"WENSOFT_TRACKS"_s,
         QStringLiteral(
             "SELECT T.TOC AS AlbumID, COALESCE(T.Artist, A.Artist) AS Artist, T.Title AS "
             "TrackTitle,\n"
             "  T.Composer AS Composer, COALESCE(T.Genre, A.Genre) AS Genre,\n"
             "  " MINSEC_DAYS("T.\"Time\"") " AS TrackLength,\n"
                                            "  T.Track AS TrackNo, T.MP3 AS FilePath, T.BPM AS "
                                            "BPM, T.Rating AS Rating,\n"
                                            "  T.Comment AS Comments, T.Side AS Side\n"
                                            "FROM AudioTrack T JOIN AudioAlbum A ON A.TOC = T.TOC\n"
                                            "WHERE T.TOC = :AlbumID ORDER BY T.Track")},

        // ---- Music Database 2000 (Access, staged): one table of tracks ----
        {u"MUSIC_DATABASE_2000_COUNT"_s,
         u"SELECT COUNT(DISTINCT \"Album Title\") AS C FROM MUSIC"_s},
        {u"MUSIC_DATABASE_2000_SELECT"_s,
         uR"(SELECT "Album Title" AS AlbumID, "Album Title" AS ReleaseName,
  MIN(Artist) AS Artist, MIN("Year") AS ReleaseYear, COUNT(*) AS TracksCount
FROM MUSIC GROUP BY "Album Title" ORDER BY "Album Title")"_s},
        {u"MUSIC_DATABASE_2000_RELEASES"_s,
         uR"(SELECT "Album Title" AS AlbumID, MIN(Artist) AS Artist, "Album Title" AS ReleaseName,
  MIN("Type of music") AS Genre, MIN("Year") AS ReleaseYear,
  MIN("Purchase Date") AS DatePurchased, 'Music Database 2000' AS DataProvider
FROM MUSIC GROUP BY "Album Title" ORDER BY "Album Title")"_s},
        {u"MUSIC_DATABASE_2000_TRACKS"_s,
         uR"(SELECT "Album Title" AS AlbumID, Artist, CAST(Track AS INTEGER) AS TrackNo,
  "Song Title" AS TrackTitle, CAST("Time" AS REAL) / 86400 AS TrackLength,
  "Type of music" AS Genre, BPM, Notes AS Comments
FROM MUSIC WHERE "Album Title" = :AlbumID ORDER BY CAST(Track AS INTEGER))"_s},
    };
    // The map is static, built on the first call and kept until the program ends, so the reference
    // stays valid. Rules for editing a release text: lookups use LEFT JOIN, because an inner join
    // would drop releases whose lookup row is missing and the rows would no longer agree with the
    // count. A lookup that may match several rows belongs in a subquery with LIMIT 1, as
    // MUSICNIZER does for codes, images and editions; joined directly it would repeat the release.
    // In MUSICLABEL, {CONDITION_EXPR} and {CONDITION_JOIN} stand in the same text, so the
    // expression may use only tables the filled join provides.
    return all;
}

#undef MINSEC_DAYS
#undef YMD_DATE

} // namespace

// Looks the name up in the map above, without reading any file; LoadSQLTemplate is the entry that
// also considers a .sql file in the program folder. The result can still hold text that is not
// ready to run: the {...} placeholders of MUSICLABEL have to be replaced first, and picture paths
// carry %RelativePath% or %DBFilenameWithoutExt% into the rows, to be expanded for the source file
// afterwards.
QString BuiltInSQLTemplate(const QString &Name)
{
    // The keys are stored in upper case, so "musiclabel_tracks" finds MUSICLABEL_TRACKS; a key
    // added to the map in mixed case would never be found. For an unknown name, value() returns a
    // default QString, which is null, and leaves the map unchanged.
    return templates().value(Name.toUpper());
}
