<?xml version="1.0" encoding="utf-8"?>
<!-- Discogs release (JSON, turned into generic XML) to the standard release
     XML: values, genres and styles, formats, labels, credits, tracks, images. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:msxsl="urn:schemas-microsoft-com:xslt" exclude-result-prefixes="msxsl">
  <xsl:output method="xml" encoding="utf-8" indent="no"/>

  <!-- "Name (2)" is how Discogs tells artists of one name apart. -->
  <xsl:template name="artist-name">
    <xsl:param name="name"/>
    <xsl:variable name="tail" select="substring-after($name, ' (')"/>
    <xsl:choose>
      <xsl:when test="$tail != '' and substring($tail, string-length($tail)) = ')' and string(number(substring($tail, 1, string-length($tail) - 1))) != 'NaN'">
        <xsl:value-of select="substring-before($name, ' (')"/>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$name"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="artists">
    <xsl:param name="list"/>
    <xsl:for-each select="$list/*">
      <xsl:choose>
        <xsl:when test="anv != ''"><xsl:value-of select="anv"/></xsl:when>
        <xsl:otherwise>
          <xsl:call-template name="artist-name">
            <xsl:with-param name="name" select="string(name)"/>
          </xsl:call-template>
        </xsl:otherwise>
      </xsl:choose>
      <xsl:if test="position() != last()">
        <xsl:choose>
          <xsl:when test="join = ','"><xsl:text>, </xsl:text></xsl:when>
          <xsl:when test="join != ''"><xsl:value-of select="concat(' ', join, ' ')"/></xsl:when>
          <xsl:otherwise><xsl:text>, </xsl:text></xsl:otherwise>
        </xsl:choose>
      </xsl:if>
    </xsl:for-each>
  </xsl:template>

  <!-- "3:45" or "1:02:03" in seconds; nothing for an empty or odd text. -->
  <xsl:template name="seconds">
    <xsl:param name="text"/>
    <xsl:variable name="rest" select="substring-after($text, ':')"/>
    <xsl:choose>
      <xsl:when test="contains($rest, ':')">
        <xsl:value-of select="number(substring-before($text, ':')) * 3600 + number(substring-before($rest, ':')) * 60 + number(substring-after($rest, ':'))"/>
      </xsl:when>
      <xsl:when test="$rest != ''">
        <xsl:value-of select="number(substring-before($text, ':')) * 60 + number($rest)"/>
      </xsl:when>
    </xsl:choose>
  </xsl:template>

  <!-- One track of the current tracklist entry, its position taken apart:
       "CD2-7" is medium kind CD, medium 2, track 7; "1-3" and "2.3" are disc
       and track; "DVD-1" is the first track of the (first) DVD; "A1" and
       "12" name no medium. -->
  <xsl:template name="track-row">
    <xsl:param name="title"/>
    <xsl:variable name="digits" select="'0123456789'"/>
    <xsl:variable name="pos" select="normalize-space(position)"/>
    <xsl:variable name="sep">
      <xsl:choose>
        <xsl:when test="contains($pos, '-')">-</xsl:when>
        <xsl:when test="contains($pos, '.')">.</xsl:when>
      </xsl:choose>
    </xsl:variable>
    <xsl:variable name="medium" select="substring-before($pos, $sep)"/>
    <xsl:variable name="number">
      <xsl:choose>
        <xsl:when test="$sep != ''"><xsl:value-of select="substring-after($pos, $sep)"/></xsl:when>
        <xsl:otherwise><xsl:value-of select="$pos"/></xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:variable name="mediumNo" select="translate($medium, translate($medium, $digits, ''), '')"/>
    <t title="{$title}" kind="{translate($medium, $digits, '')}">
      <xsl:attribute name="n">
        <xsl:choose>
          <xsl:when test="$mediumNo != '' and number($mediumNo) &gt; 0"><xsl:value-of select="number($mediumNo)"/></xsl:when>
          <xsl:otherwise>1</xsl:otherwise>
        </xsl:choose>
      </xsl:attribute>
      <xsl:attribute name="no">
        <xsl:if test="$number != '' and translate($number, $digits, '') = '' and number($number) &gt; 0">
          <xsl:value-of select="number($number)"/>
        </xsl:if>
      </xsl:attribute>
      <xsl:attribute name="artist">
        <xsl:if test="artists/*">
          <xsl:call-template name="artists">
            <xsl:with-param name="list" select="artists"/>
          </xsl:call-template>
        </xsl:if>
      </xsl:attribute>
      <xsl:attribute name="seconds">
        <xsl:variable name="seconds">
          <xsl:call-template name="seconds">
            <xsl:with-param name="text" select="string(duration)"/>
          </xsl:call-template>
        </xsl:variable>
        <xsl:if test="string(number($seconds)) != 'NaN'"><xsl:value-of select="$seconds"/></xsl:if>
      </xsl:attribute>
    </t>
  </xsl:template>

  <xsl:template match="/">
    <SearchResults>
      <xsl:apply-templates select="/Data[id]"/>
    </SearchResults>
  </xsl:template>

  <xsl:template match="Data">
    <Release DATAPROVIDER="Discogs">
      <xsl:attribute name="RELEASE_ID"><xsl:value-of select="id"/></xsl:attribute>
      <xsl:attribute name="DISCOGS_ID"><xsl:value-of select="id"/></xsl:attribute>
      <xsl:if test="artists/Array0/id">
        <xsl:attribute name="ARTIST_ID"><xsl:value-of select="artists/Array0/id"/></xsl:attribute>
      </xsl:if>
      <xsl:attribute name="ARTIST">
        <xsl:call-template name="artists">
          <xsl:with-param name="list" select="artists"/>
        </xsl:call-template>
      </xsl:attribute>
      <xsl:attribute name="RELEASE_TITLE"><xsl:value-of select="title"/></xsl:attribute>
      <xsl:if test="formats/Array0/name">
        <xsl:attribute name="RELEASE_TYPE"><xsl:value-of select="formats/Array0/name"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="labels/Array0/name">
        <xsl:attribute name="LABEL">
          <xsl:call-template name="artist-name">
            <xsl:with-param name="name" select="string(labels/Array0/name)"/>
          </xsl:call-template>
        </xsl:attribute>
      </xsl:if>
      <xsl:if test="identifiers/*[type = 'Barcode']">
        <xsl:attribute name="EAN"><xsl:value-of select="translate(identifiers/*[type = 'Barcode'][1]/value, ' -', '')"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="labels/Array0/catno and labels/Array0/catno != 'none'">
        <xsl:attribute name="CATALOG_NO"><xsl:value-of select="labels/Array0/catno"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="released and released != 'null'">
        <xsl:attribute name="RELEASE_DATE"><xsl:value-of select="released"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="year and year != '0' and year != 'null'">
        <xsl:attribute name="RELEASE_YEAR"><xsl:value-of select="year"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="country and country != 'null'">
        <xsl:attribute name="COUNTRY"><xsl:value-of select="country"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="genres/Array0">
        <xsl:attribute name="GENRE"><xsl:value-of select="genres/Array0"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="notes and notes != 'null'">
        <xsl:attribute name="NOTES"><xsl:value-of select="notes"/></xsl:attribute>
      </xsl:if>
      <!-- Every medium counts (two CDs and a DVD are three discs); a box or an
           "all media" entry holds the others and is no disc of its own. -->
      <xsl:variable name="discs" select="formats/*[name != 'Box Set' and name != 'All Media'][string(number(qty)) != 'NaN']/qty"/>
      <xsl:if test="$discs and sum($discs) &gt; 0">
        <xsl:attribute name="NUMBEROFDISCS"><xsl:value-of select="sum($discs)"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="genres/* or styles/*">
        <Genres>
          <xsl:for-each select="genres/* | styles/*">
            <Genre><xsl:value-of select="."/></Genre>
          </xsl:for-each>
        </Genres>
      </xsl:if>
      <xsl:if test="formats/*">
        <ReleaseTypes>
          <xsl:for-each select="formats/*">
            <ReleaseType><xsl:value-of select="name"/></ReleaseType>
            <xsl:for-each select="descriptions/*">
              <ReleaseType><xsl:value-of select="."/></ReleaseType>
            </xsl:for-each>
          </xsl:for-each>
        </ReleaseTypes>
      </xsl:if>
      <xsl:if test="labels/*">
        <Labels>
          <xsl:for-each select="labels/*">
            <Label>
              <xsl:call-template name="artist-name">
                <xsl:with-param name="name" select="string(name)"/>
              </xsl:call-template>
            </Label>
          </xsl:for-each>
        </Labels>
      </xsl:if>
      <xsl:if test="extraartists/*">
        <Credits>
          <xsl:for-each select="extraartists/*">
            <Credit>
              <xsl:attribute name="musician">
                <xsl:choose>
                  <xsl:when test="anv != ''"><xsl:value-of select="anv"/></xsl:when>
                  <xsl:otherwise>
                    <xsl:call-template name="artist-name">
                      <xsl:with-param name="name" select="string(name)"/>
                    </xsl:call-template>
                  </xsl:otherwise>
                </xsl:choose>
              </xsl:attribute>
              <xsl:attribute name="credit"><xsl:value-of select="role"/></xsl:attribute>
            </Credit>
          </xsl:for-each>
        </Credits>
      </xsl:if>
      <xsl:if test="tracklist/*">
        <xsl:variable name="rows">
          <xsl:for-each select="tracklist/*">
            <xsl:choose>
              <!-- An index groups tracks of their own: each sub-track is a track. -->
              <xsl:when test="type_ = 'index'">
                <xsl:variable name="work" select="string(title)"/>
                <xsl:for-each select="sub_tracks/*[not(type_) or type_ = 'track']">
                  <xsl:call-template name="track-row">
                    <xsl:with-param name="title">
                      <xsl:if test="$work != ''"><xsl:value-of select="concat($work, ': ')"/></xsl:if>
                      <xsl:value-of select="title"/>
                    </xsl:with-param>
                  </xsl:call-template>
                </xsl:for-each>
              </xsl:when>
              <xsl:when test="not(type_) or type_ = 'track'">
                <xsl:call-template name="track-row">
                  <xsl:with-param name="title" select="string(title)"/>
                </xsl:call-template>
              </xsl:when>
            </xsl:choose>
          </xsl:for-each>
        </xsl:variable>
        <!-- Each kind of medium (CD, DVD, none named) keeps its own numbers;
             kinds that appear later follow the highest disc of those before. -->
        <xsl:variable name="ranked">
          <xsl:for-each select="msxsl:node-set($rows)/t">
            <xsl:variable name="kind" select="string(@kind)"/>
            <xsl:copy>
              <xsl:copy-of select="@*"/>
              <xsl:attribute name="kmax">
                <xsl:value-of select="../t[@kind = $kind][not(../t[@kind = $kind]/@n &gt; @n)][1]/@n"/>
              </xsl:attribute>
              <xsl:attribute name="first">
                <xsl:value-of select="count(preceding-sibling::t[@kind = $kind]) = 0"/>
              </xsl:attribute>
            </xsl:copy>
          </xsl:for-each>
        </xsl:variable>
        <Tracks>
          <xsl:for-each select="msxsl:node-set($ranked)/t">
            <xsl:variable name="kind" select="string(@kind)"/>
            <xsl:variable name="n" select="string(@n)"/>
            <xsl:variable name="firstOfKind" select="(preceding-sibling::t[@kind = $kind] | .)[1]"/>
            <Track>
              <xsl:attribute name="TRACK_TITLE"><xsl:value-of select="@title"/></xsl:attribute>
              <xsl:attribute name="TRACK_NO">
                <xsl:choose>
                  <xsl:when test="@no != ''"><xsl:value-of select="@no"/></xsl:when>
                  <!-- Sides and letters (A1, B2, 3a): counted on the disc. -->
                  <xsl:otherwise>
                    <xsl:value-of select="count(preceding-sibling::t[@kind = $kind and @n = $n]) + 1"/>
                  </xsl:otherwise>
                </xsl:choose>
              </xsl:attribute>
              <xsl:attribute name="DISC_NO">
                <xsl:value-of select="@n + sum($firstOfKind/preceding-sibling::t[@first = 'true']/@kmax)"/>
              </xsl:attribute>
              <xsl:if test="@artist != ''">
                <xsl:attribute name="TRACK_ARTIST"><xsl:value-of select="@artist"/></xsl:attribute>
              </xsl:if>
              <xsl:if test="@seconds != ''">
                <xsl:attribute name="TRACK_DURATION_SEC"><xsl:value-of select="@seconds"/></xsl:attribute>
              </xsl:if>
            </Track>
          </xsl:for-each>
        </Tracks>
      </xsl:if>
      <xsl:if test="images/*">
        <Images>
          <xsl:for-each select="images/*[type = 'primary'][1]">
            <Image type="thumb"><xsl:value-of select="uri150"/></Image>
            <Image type="large"><xsl:value-of select="uri"/></Image>
          </xsl:for-each>
          <xsl:for-each select="images/*[type = 'secondary']">
            <Image type="other"><xsl:value-of select="uri"/></Image>
          </xsl:for-each>
        </Images>
      </xsl:if>
    </Release>
  </xsl:template>
</xsl:stylesheet>
