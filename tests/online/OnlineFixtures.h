/*
 * Constant input for the online tests: service catalogues, XSLT stylesheets, and JSON and XML
 * answers in the shapes Discogs and MusicBrainz use. The texts are linked through shared values,
 * such as a release id found in both a search answer and a full release, so related texts must
 * change together. Some are templates: %1, %2 or BASE has to be replaced before the text is used.
 * Upper-case words between percent signs, such as %BARCODE%, belong to the catalogue data itself.
 */
#pragma once
// Texts the online tests feed to the code under test. They live here, apart
// from the test classes, because moc cannot read raw string literals.

namespace onlinefixtures {

// Mixes regular and awkward entries: element names in varying case, a commented-out request, a
// wait of 1200 beside "soon", a code page of 1252 beside "abc", two services named Discogs,
// unrelated elements and an empty section. The XML declaration has to be the very first
// characters, so no line break may follow the opening parenthesis. An XML parser turns &amp; in
// the addresses into a plain &.
inline constexpr const char *kCatalogue = R"(<?xml version="1.0"?>
<Root>
  <Services>
<!-- a comment is never an action -->
<SERVICE name="Discogs" WaitBetweenRequests="1200">
  <search url="https://d/search?q=%BARCODE%&amp;per_page=50" JSON="TRUE" Transform="ds.xsl"/>
  <!-- <getrelease url="https://d/old/%RELEASE_ID%"/> -->
  <GetRelease url="https://d/releases/%RELEASE_ID%?per_page=50" JSON="yes" CodePage="1252"/>
  <lookup url="https://d/other" CodePage="abc"/>
  <getlyrics url="https://d/lyrics"/>
</SERVICE>
<Service name="MusicBrainz" DisplayName="MB" WaitBetweenRequests="soon">
  <gettrack url="https://m/track"/>
</Service>
<service name="Discogs" DisplayName="second"/>
<other name="skipped"/>
  </Services>
  <BarcodeSearch>
<search ServiceName="MusicBrainz" url="https://m/ws?query=%BARCODE%&amp;limit=100" NeedToDownloadExtraInfo="True" signmethod="SHA256" Sign="%BARCODE%" signprivatekey="%DISCOGS_API_SECRET_KEY%"/>
<!-- comment -->
<note/>
<search ServiceName="Discogs" url="https://d/search?barcode=%BARCODE%&amp;per_page=50"/>
  </BarcodeSearch>
  <CDSearch/>
</Root>)";

// Expects JSON already turned into XML under a Data root. The * accepts any element name for the
// entries of results, and each entry gives one Release: an id of 4242 becomes RELEASE_ID="4242".
// Without entries, SearchResults stays empty.
inline constexpr const char *kJsonResultsXsl =
    R"XSL(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="utf-8"/>
  <xsl:template match="/"><SearchResults><xsl:for-each select="/Data/results/*">
    <Release RELEASE_ID="{id}" RELEASE_TITLE="{title}"/></xsl:for-each></SearchResults></xsl:template>
</xsl:stylesheet>)XSL";

// In XSLT 1.0 a variable with element content is a tree fragment that path steps can't enter;
// node-set() turns it into nodes, so counting the two a elements gives 2 inside n. The XSL
// delimiter is needed because the count expression contains a parenthesis followed by a quote,
// which would end a plain raw string.
inline constexpr const char *kNodeSetXsl =
    R"XSL(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:msxsl="urn:schemas-microsoft-com:xslt">
  <xsl:variable name="v"><a>1</a><a>2</a></xsl:variable>
  <xsl:template match="/"><n><xsl:value-of select="count(msxsl:node-set($v)/a)"/></n></xsl:template>
</xsl:stylesheet>)XSL";

// Gives the same empty r element whatever the input holds; kIdentityXsl is the one that copies.
inline constexpr const char *kIdentityRXsl =
    R"XSL(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"><xsl:template match="/"><r/></xsl:template></xsl:stylesheet>)XSL";

// The root template matches any document, so the message stops every run before a result element
// is made.
inline constexpr const char *kTerminateXsl =
    R"XSL(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"><xsl:template match="/"><xsl:message terminate="yes">stop</xsl:message></xsl:template></xsl:stylesheet>)XSL";

// %1 is a file to read and %2 a file to write, each named once as a file address and once as a
// bare path, so filling in must replace both occurrences. The path has to be absolute for the file
// form. The extension prefix makes exsl:document an instruction instead of plain output, and the
// contents x and y tell which of the two wrote.
inline constexpr const char *kFileAccessXsl =
    R"XSL(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl">
  <xsl:template match="/">
    <r><xsl:value-of select="document('file://%1')"/><xsl:value-of select="document('%1')"/></r>
    <exsl:document href="file://%2"><w>x</w></exsl:document>
    <xsl:document href="%2" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"><w>y</w></xsl:document>
  </xsl:template>
</xsl:stylesheet>)XSL";

// Keeps only the text of the whole input, joined in document order: <a>1<b>2</b></a> gives 12
// inside r.
inline constexpr const char *kValueOfXsl =
    R"XSL(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"><xsl:template match="/"><r><xsl:value-of select="."/></r></xsl:template></xsl:stylesheet>)XSL";

// One hit whose id, 4242, is that of kDiscogsRelease, so a search can lead on to the full release.
// BASE occurs three times, for two pictures and the release address. The year is a string here but
// a number in the release.
inline constexpr const char *kDiscogsSearch =
    R"X({"pagination":{"page":1,"pages":1,"per_page":50,"items":1},
 "results":[{"country":"UK","year":"1980","format":["Vinyl","LP","Album"],"label":["Atlantic"],
  "type":"release","genre":["Rock"],"style":["Hard Rock"],"id":4242,"barcode":["075678"],
  "catno":"K 50735","title":"AC/DC - Back In Black","thumb":"BASE/thumb.png",
  "cover_image":"BASE/cover.png","resource_url":"BASE/releases/4242"}]})X";

// Covers a numbered artist name, a heading without position or duration, a track with its own
// artist, and a credit with a name variation. The notes hold quotes, & and <, which need escaping
// once they go into XML. The backslashes stay in the raw string as JSON escapes.
inline constexpr const char *kDiscogsRelease = R"X({"id":4242,"status":"Accepted","year":1980,
 "artists":[{"name":"AC/DC (2)","anv":"","join":"","role":"","id":84752}],
 "title":"Back In Black","labels":[{"name":"Atlantic","catno":"K 50735","id":1000}],
 "formats":[{"name":"Vinyl","qty":"1","descriptions":["LP","Album"]}],
 "country":"UK","released":"1980-07-25","notes":"Recorded at \"Compass Point\" & mixed <later>.",
 "genres":["Rock"],"styles":["Hard Rock"],
 "identifiers":[{"type":"Barcode","value":"0 7567-8"}],
 "tracklist":[{"position":"A1","type_":"track","title":"Hells Bells","duration":"5:12"},
  {"position":"","type_":"heading","title":"Side Two","duration":""},
  {"position":"B1","type_":"track","title":"Back In Black","duration":"4:15",
   "artists":[{"name":"AC/DC (2)","anv":"","join":"","id":84752}]}],
 "extraartists":[{"name":"Robert John Lange","anv":"Mutt Lange","join":"","role":"Producer","id":1},
  {"name":"Tony Platt","anv":"","join":"","role":"Engineer","id":2}],
 "images":[{"type":"primary","uri":"BASE/large.png","uri150":"BASE/small.png","width":600,"height":600},
  {"type":"secondary","uri":"BASE/back.png","uri150":"BASE/back150.png","width":600,"height":600}]})X";

// The default namespace means that XPath 1.0 needs a prefix to find these elements. The second
// release has only an id and a title.
inline constexpr const char *kMusicBrainzSearch = R"X(<?xml version="1.0" encoding="UTF-8"?>
<metadata xmlns="http://musicbrainz.org/ns/mmd-2.0#" xmlns:ns2="http://musicbrainz.org/ns/ext#-2.0">
 <release-list count="2" offset="0">
  <release id="mb-1" ns2:score="100"><title>OK Computer</title>
   <artist-credit><name-credit><artist id="art-1"><name>Radiohead</name></artist></name-credit></artist-credit>
   <date>1997-05-21</date><country>GB</country><barcode>724385522925</barcode>
   <label-info-list><label-info><catalog-number>NODATA 02</catalog-number><label id="l1"><name>Parlophone</name></label></label-info></label-info-list>
   <medium-list count="1"><track-count>12</track-count><medium><format>CD</format></medium></medium-list>
  </release>
  <release id="mb-2"><title>Other</title></release>
 </release-list>
</metadata>)X";

// Track positions restart at 1 on the second medium. Lengths are in milliseconds and sit in
// different places: the first track has one on both track and recording (284000 is 4:44), the
// second only on the recording, the third only on the track. The second track's title also differs
// from its recording's.
inline constexpr const char *kMusicBrainzRelease = R"X(<?xml version="1.0" encoding="UTF-8"?>
<metadata xmlns="http://musicbrainz.org/ns/mmd-2.0#">
 <release id="mb-1"><title>OK Computer</title><status>Official</status>
  <artist-credit><name-credit joinphrase=" &amp; "><artist id="art-1"><name>Radiohead</name></artist></name-credit>
   <name-credit><name>Guest</name><artist id="art-2"><name>Guest Artist</name></artist></name-credit></artist-credit>
  <release-group type="Album"><primary-type>Album</primary-type></release-group>
  <date>1997-05-21</date><country>GB</country><barcode>724385522925</barcode><asin>B000002UJQ</asin>
  <label-info-list><label-info><catalog-number>NODATA 02</catalog-number><label id="l1"><name>Parlophone</name></label></label-info></label-info-list>
  <genre-list><genre count="5"><name>alternative rock</name></genre></genre-list>
  <relation-list target-type="artist">
   <relation type="producer"><artist id="p1"><name>Nigel Godrich</name></artist></relation>
   <relation type="instrument"><artist id="p2"><name>Jonny Greenwood</name></artist><attribute-list><attribute>guitar</attribute></attribute-list></relation>
  </relation-list>
  <medium-list count="2">
   <medium><position>1</position><format>CD</format><track-list count="2" offset="0">
    <track id="t1"><position>1</position><number>1</number><length>284000</length><recording id="r1"><title>Airbag</title><length>284000</length></recording></track>
    <track id="t2"><position>2</position><number>2</number><title>Paranoid Android</title><recording id="r2"><title>Paranoid Android (rec)</title><length>383500</length></recording></track>
   </track-list></medium>
   <medium><position>2</position><format>CD</format><track-list count="1" offset="0">
    <track id="t3"><position>1</position><number>1</number><length>100000</length><recording id="r3"><title>Bonus</title></recording>
     <artist-credit><name-credit><artist id="x"><name>Someone Else</name></artist></name-credit></artist-credit></track>
   </track-list></medium>
  </medium-list>
  <cover-art-archive><artwork>true</artwork><count>2</count><front>true</front><back>true</back></cover-art-archive>
 </release>
</metadata>)X";

// The least of a release: no tracks, labels, formats or images.
inline constexpr const char *kShortRelease = R"X({"id":77,"title":"T","artists":[{"name":"A"}]})X";

// The search entry finds its service by the name Lonely, so both must match. It asks for extra
// information although the service lists no getrelease request. %1 occurs twice.
inline constexpr const char *kLonelyCatalogue =
    R"X(<Root><Services><service name="Lonely"><search url="%1/lonely"/></service></Services>
            <BarcodeSearch><search ServiceName="Lonely" url="%1/lonely" Transform="identity.xsl" NeedToDownloadExtraInfo="true"/></BarcodeSearch></Root>)X";

// Copies the whole document, markup included, unlike kValueOfXsl.
inline constexpr const char *kIdentityXsl =
    R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"><xsl:template match="/"><xsl:copy-of select="."/></xsl:template></xsl:stylesheet>)X";

// A stylesheet that pulls in another (%1: xsl:include or xsl:import, %2: its
// address) and calls the template named "part" that the other one defines.
inline constexpr const char *kIncludingXsl =
    R"XSL(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <%1 href="%2"/>
  <xsl:template match="/"><r><xsl:call-template name="part"/></r></xsl:template>
</xsl:stylesheet>)XSL";

// Supplies the "part" template that kIncludingXsl calls. It has no root template to compete with
// the caller's, so include and import give the same result.
inline constexpr const char *kIncludedXsl =
    R"XSL(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template name="part"><p>INCLUDED</p></xsl:template>
</xsl:stylesheet>)XSL";

// An included stylesheet that sends a local file (%1) out through a picture address.
inline constexpr const char *kIncludedEntityXsl = R"XSL(<?xml version="1.0"?>
<!DOCTYPE xsl:stylesheet [<!ENTITY secret SYSTEM "file://%1">]>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template name="part"><Image type="large">http://127.0.0.1:9/p?d=&secret;</Image></xsl:template>
</xsl:stylesheet>)XSL";

} // namespace onlinefixtures
