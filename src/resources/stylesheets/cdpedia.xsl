<?xml version="1.0" encoding="UTF-8"?>
<!-- CDPedia property-list export to the import release XML. Each value is the element that
     follows its key. A copy of this file beside the program replaces the built-in one. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="UTF-8" indent="yes"/>

  <xsl:template match="/">
    <Zorvane COUNT="{count(plist/dict/dict)}">
      <xsl:apply-templates select="plist/dict/dict"/>
    </Zorvane>
  </xsl:template>

  <!-- Property-list dates read "yyyy-mm-ddThh:nn:ssZ"; the reader takes date and time
       apart by a blank. -->
  <xsl:template name="date">
    <xsl:param name="value"/>
    <xsl:value-of select="normalize-space(translate($value, 'TZ', '  '))"/>
  </xsl:template>

  <xsl:template match="dict">
    <xsl:variable name="title" select="normalize-space(key[. = 'title']/following-sibling::*[1])"/>
    <xsl:variable name="artist" select="key[. = 'artist']/following-sibling::*[1]"/>
    <xsl:variable name="released" select="key[. = 'releaseDate']/following-sibling::*[1]"/>
    <xsl:variable name="original" select="key[. = 'originalReleaseDate']/following-sibling::*[1]"/>
    <xsl:variable name="uid" select="key[. = 'uid']/following-sibling::*[1]"/>
    <Release ARTIST="{$artist}"
             RELEASE_YEAR="{substring($released, 1, 4)}"
             RELEASE_TYPE="{key[. = 'format']/following-sibling::*[1]}"
             GENRE="{key[. = 'genre']/following-sibling::*[1]}"
             LABEL="{key[. = 'label']/following-sibling::*[1]}"
             CATALOG_NO="{key[. = 'catalogNumber']/following-sibling::*[1]}"
             RATING="{key[. = 'myRating']/following-sibling::*[1] div 20}"
             STATUS="{key[. = 'status']/following-sibling::*[1]}"
             COMMENTS="{key[. = 'summary']/following-sibling::*[1]}"
             EAN="{key[. = 'upc']/following-sibling::*[1]}"
             PRICE="{key[. = 'price']/following-sibling::*[1]}"
             COMPOSER="{key[. = 'composer']/following-sibling::*[1]}"
             ORIGINAL_RELEASE_YEAR="{substring($original, 1, 4)}"
             DISC_COUNT="{key[. = 'discs']/following-sibling::*[1]}"
             NO="{$uid}"
             LINK="{key[. = 'url']/following-sibling::*[1]}"
             RELEASE_DATE_DATE_FORMAT="yyyy-mm-dd" RELEASE_DATE_TIME_FORMAT="hh:nn:ss"
             RELEASE_DATE_DATE_SEPARATOR="-" RELEASE_DATE_TIME_SEPARATOR=":"
             LAST_MODIFIED_DATE_FORMAT="yyyy-mm-dd" LAST_MODIFIED_TIME_FORMAT="hh:nn:ss"
             LAST_MODIFIED_DATE_SEPARATOR="-" LAST_MODIFIED_TIME_SEPARATOR=":"
             DATE_ADDED_DATE_FORMAT="yyyy-mm-dd" DATE_ADDED_TIME_FORMAT="hh:nn:ss"
             DATE_ADDED_DATE_SEPARATOR="-" DATE_ADDED_TIME_SEPARATOR=":">
      <xsl:attribute name="RELEASE_TITLE">
        <xsl:choose>
          <xsl:when test="$title = ''">Release</xsl:when>
          <xsl:otherwise><xsl:value-of select="key[. = 'title']/following-sibling::*[1]"/></xsl:otherwise>
        </xsl:choose>
      </xsl:attribute>
      <xsl:attribute name="RELEASE_DATE">
        <xsl:call-template name="date"><xsl:with-param name="value" select="$released"/></xsl:call-template>
      </xsl:attribute>
      <xsl:attribute name="ORIGINAL_RELEASE_DATE">
        <xsl:call-template name="date"><xsl:with-param name="value" select="$original"/></xsl:call-template>
      </xsl:attribute>
      <xsl:attribute name="LAST_MODIFIED">
        <xsl:call-template name="date">
          <xsl:with-param name="value" select="key[. = 'dateEdited']/following-sibling::*[1]"/>
        </xsl:call-template>
      </xsl:attribute>
      <xsl:attribute name="DATE_ADDED">
        <xsl:call-template name="date">
          <xsl:with-param name="value" select="key[. = 'dateAdded']/following-sibling::*[1]"/>
        </xsl:call-template>
      </xsl:attribute>
      <Tracks>
        <xsl:for-each select="key[. = 'tracks']/following-sibling::*[1]/dict">
          <Track TRACK_NO="{key[. = 'position']/following-sibling::*[1] + 1}"
                 TRACK_TITLE="{key[. = 'name']/following-sibling::*[1]}"
                 TRACK_DURATION="00:{key[. = 'duration']/following-sibling::*[1]}"
                 TRACK_ARTIST="{$artist}"
                 COMPOSER="{key[. = 'composer']/following-sibling::*[1]}"/>
        </xsl:for-each>
      </Tracks>
      <Images>
        <Image type="large_file">%RelativePath%\Covers\<xsl:value-of select="$uid"/>.jpg</Image>
      </Images>
      <Credits>
        <xsl:call-template name="credit">
          <xsl:with-param name="name" select="key[. = 'producer']/following-sibling::*[1]"/>
          <xsl:with-param name="role">Producer</xsl:with-param>
        </xsl:call-template>
        <xsl:call-template name="credit">
          <xsl:with-param name="name" select="key[. = 'mixedBy']/following-sibling::*[1]"/>
          <xsl:with-param name="role">Mixing</xsl:with-param>
        </xsl:call-template>
        <xsl:call-template name="credit">
          <xsl:with-param name="name" select="key[. = 'arrangedBy']/following-sibling::*[1]"/>
          <xsl:with-param name="role">Arranger</xsl:with-param>
        </xsl:call-template>
      </Credits>
    </Release>
  </xsl:template>

  <xsl:template name="credit">
    <xsl:param name="name"/>
    <xsl:param name="role"/>
    <xsl:if test="string($name) != ''">
      <Credit Name="{$name}" Role="{$role}"/>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
