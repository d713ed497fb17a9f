<?xml version="1.0" encoding="utf-8"?>
<!-- MusicBrainz XML web service (one release with its tracks) to the
     standard release XML. -->
<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:mb="http://musicbrainz.org/ns/mmd-2.0#"
    exclude-result-prefixes="mb">
  <xsl:output method="xml" encoding="utf-8" indent="no"/>

  <xsl:template match="/">
    <SearchResults>
      <xsl:for-each select="/mb:metadata/mb:release">
        <xsl:call-template name="release"/>
      </xsl:for-each>
    </SearchResults>
  </xsl:template>

  <xsl:template name="artist-credit">
    <xsl:param name="credit"/>
    <xsl:for-each select="$credit/mb:name-credit">
      <xsl:choose>
        <xsl:when test="mb:name"><xsl:value-of select="mb:name"/></xsl:when>
        <xsl:otherwise><xsl:value-of select="mb:artist/mb:name"/></xsl:otherwise>
      </xsl:choose>
      <xsl:value-of select="@joinphrase"/>
    </xsl:for-each>
  </xsl:template>

  <xsl:template name="release">
    <xsl:variable name="id" select="@id"/>
    <Release DATAPROVIDER="MusicBrainz">
      <xsl:attribute name="RELEASE_ID"><xsl:value-of select="$id"/></xsl:attribute>
      <xsl:attribute name="MUSICBRAINZ_ID"><xsl:value-of select="$id"/></xsl:attribute>
      <xsl:attribute name="ARTIST_ID"><xsl:value-of select="mb:artist-credit/mb:name-credit[1]/mb:artist/@id"/></xsl:attribute>
      <xsl:attribute name="ARTIST">
        <xsl:call-template name="artist-credit">
          <xsl:with-param name="credit" select="mb:artist-credit"/>
        </xsl:call-template>
      </xsl:attribute>
      <xsl:attribute name="RELEASE_TITLE"><xsl:value-of select="mb:title"/></xsl:attribute>
      <xsl:if test="mb:medium-list/mb:medium[1]/mb:format">
        <xsl:attribute name="RELEASE_TYPE"><xsl:value-of select="mb:medium-list/mb:medium[1]/mb:format"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="mb:asin">
        <xsl:attribute name="ASIN"><xsl:value-of select="mb:asin"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="mb:label-info-list/mb:label-info[1]/mb:label/mb:name">
        <xsl:attribute name="LABEL"><xsl:value-of select="mb:label-info-list/mb:label-info[1]/mb:label/mb:name"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="mb:barcode">
        <xsl:attribute name="EAN"><xsl:value-of select="mb:barcode"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="mb:label-info-list/mb:label-info[mb:catalog-number][1]">
        <xsl:attribute name="CATALOG_NO"><xsl:value-of select="mb:label-info-list/mb:label-info[mb:catalog-number][1]/mb:catalog-number"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="mb:date">
        <xsl:attribute name="RELEASE_DATE"><xsl:value-of select="mb:date"/></xsl:attribute>
        <xsl:attribute name="RELEASE_YEAR"><xsl:value-of select="substring(mb:date, 1, 4)"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="mb:country">
        <xsl:attribute name="COUNTRY"><xsl:value-of select="mb:country"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="mb:genre-list/mb:genre[1]/mb:name">
        <xsl:attribute name="GENRE"><xsl:value-of select="mb:genre-list/mb:genre[1]/mb:name"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="mb:annotation">
        <xsl:attribute name="NOTES"><xsl:value-of select="mb:annotation"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="mb:medium-list/@count">
        <xsl:attribute name="NUMBEROFDISCS"><xsl:value-of select="mb:medium-list/@count"/></xsl:attribute>
      </xsl:if>
      <xsl:if test="mb:genre-list/mb:genre">
        <Genres>
          <xsl:for-each select="mb:genre-list/mb:genre">
            <Genre><xsl:value-of select="mb:name"/></Genre>
          </xsl:for-each>
        </Genres>
      </xsl:if>
      <xsl:if test="mb:release-group/mb:primary-type or mb:medium-list/mb:medium/mb:format">
        <ReleaseTypes>
          <xsl:for-each select="mb:medium-list/mb:medium/mb:format[not(. = ../preceding-sibling::mb:medium/mb:format)]">
            <ReleaseType><xsl:value-of select="."/></ReleaseType>
          </xsl:for-each>
          <xsl:for-each select="mb:release-group/mb:primary-type | mb:release-group/mb:secondary-type-list/mb:secondary-type">
            <ReleaseType><xsl:value-of select="."/></ReleaseType>
          </xsl:for-each>
        </ReleaseTypes>
      </xsl:if>
      <xsl:if test="mb:label-info-list/mb:label-info/mb:label/mb:name">
        <Labels>
          <xsl:for-each select="mb:label-info-list/mb:label-info/mb:label/mb:name">
            <Label><xsl:value-of select="."/></Label>
          </xsl:for-each>
        </Labels>
      </xsl:if>
      <xsl:if test="mb:relation-list[@target-type='artist']/mb:relation">
        <Credits>
          <xsl:for-each select="mb:relation-list[@target-type='artist']/mb:relation">
            <Credit>
              <xsl:attribute name="musician"><xsl:value-of select="mb:artist/mb:name"/></xsl:attribute>
              <xsl:attribute name="credit">
                <xsl:value-of select="@type"/>
                <xsl:for-each select="mb:attribute-list/mb:attribute">
                  <xsl:text>, </xsl:text><xsl:value-of select="."/>
                </xsl:for-each>
              </xsl:attribute>
            </Credit>
          </xsl:for-each>
        </Credits>
      </xsl:if>
      <xsl:if test="mb:medium-list/mb:medium/mb:track-list/mb:track">
        <Tracks>
          <xsl:for-each select="mb:medium-list/mb:medium/mb:track-list/mb:track">
            <xsl:variable name="length">
              <xsl:choose>
                <xsl:when test="mb:length"><xsl:value-of select="mb:length"/></xsl:when>
                <xsl:otherwise><xsl:value-of select="mb:recording/mb:length"/></xsl:otherwise>
              </xsl:choose>
            </xsl:variable>
            <Track>
              <xsl:attribute name="TRACK_ID"><xsl:value-of select="@id"/></xsl:attribute>
              <xsl:attribute name="TRACK_NO"><xsl:value-of select="mb:position"/></xsl:attribute>
              <xsl:attribute name="DISC_NO"><xsl:value-of select="../../mb:position"/></xsl:attribute>
              <xsl:attribute name="TRACK_TITLE">
                <xsl:choose>
                  <xsl:when test="mb:title"><xsl:value-of select="mb:title"/></xsl:when>
                  <xsl:otherwise><xsl:value-of select="mb:recording/mb:title"/></xsl:otherwise>
                </xsl:choose>
              </xsl:attribute>
              <xsl:if test="mb:artist-credit or mb:recording/mb:artist-credit">
                <xsl:attribute name="TRACK_ARTIST">
                  <xsl:call-template name="artist-credit">
                    <xsl:with-param name="credit" select="(mb:artist-credit | mb:recording/mb:artist-credit)[1]"/>
                  </xsl:call-template>
                </xsl:attribute>
              </xsl:if>
              <xsl:if test="string(number($length)) != 'NaN'">
                <xsl:attribute name="TRACK_DURATION_SEC"><xsl:value-of select="round(number($length) div 1000)"/></xsl:attribute>
              </xsl:if>
            </Track>
          </xsl:for-each>
        </Tracks>
      </xsl:if>
      <xsl:if test="mb:cover-art-archive/mb:front = 'true' or mb:cover-art-archive/mb:back = 'true'">
        <Images>
          <xsl:if test="mb:cover-art-archive/mb:front = 'true'">
            <Image type="thumb">https://coverartarchive.org/release/<xsl:value-of select="$id"/>/front-250</Image>
            <Image type="large">https://coverartarchive.org/release/<xsl:value-of select="$id"/>/front</Image>
          </xsl:if>
          <xsl:if test="mb:cover-art-archive/mb:back = 'true'">
            <Image type="back-large">https://coverartarchive.org/release/<xsl:value-of select="$id"/>/back</Image>
          </xsl:if>
        </Images>
      </xsl:if>
    </Release>
  </xsl:template>
</xsl:stylesheet>
