#pragma once
// The image module's routines that need no window: the country list, country
// code normalising, thumbnails and picture loading, the blank-CD picture.

#include <QByteArray>
#include <QList>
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
// null for null and when decoding or saving fails.
QVariant MakeThumbnail(const QVariant &picture);
// The image file decoded and saved again in its own format; null when the
// file does not exist or cannot be read.
QVariant LoadImageFileAsBytes(const QString &fileName);

// The picture shown for a release without one (PNG bytes). Drawing and encoding it takes
// a noticeable part of a start, so it is made on first use: GetBlankCDPicture makes it
// when needed; BlankCDPictureValue holds it once made (InitBlankCDPicture makes it now).
extern QVariant BlankCDPictureValue;
void InitBlankCDPicture();
const QVariant &GetBlankCDPicture();
