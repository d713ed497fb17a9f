<?xml version="1.0" encoding="UTF-8"?>
<!-- OrangeCD XML export to the import release XML. A copy of this file beside the program
     replaces the built-in one. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="UTF-8" indent="yes"/>

  <xsl:template match="/">
    <Zorvane COUNT="{count(//Albums/All/Album)}">
      <xsl:apply-templates select="//Albums/All/Album"/>
    </Zorvane>
  </xsl:template>

  <xsl:template match="Album">
    <xsl:variable name="artist" select="Artists/Artist[1]"/>
    <Release RELEASE_TITLE="{Title}" RELEASE_YEAR="{Year}" RELEASE_DATE="{ReleaseDate}"
             ARTIST="{$artist}" RELEASE_TYPE="{Format}" GENRE="{Genres/Genre[1]}"
             LABEL="{Label}" CATALOG_NO="{CatalogNo}" PACKAGING="{Packaging}"
             RATING="{Rating div 20}" COUNTRY_TEXT="{Country}" STATUS="{Status}" NO="{RefNo}"
             COMMENTS="{Comment}" EAN="{UPC}" PRICE="{Price}" LOCATION="{Location}"
             CONDITION="{Condition}" COMPOSER="{Composers/Composer[1]}"
             IS_COMPILATION="{@IsCompilation}" IS_RARE="{@IsRare}"
             DISC_COUNT="{count(Volumes/Volume)}"
             SPARS="{Volumes/Volume[1]/Tracks/Common/SPARS}">
      <Tracks>
        <xsl:for-each select="Volumes/Volume">
          <xsl:variable name="disc" select="position()"/>
          <xsl:for-each select="Tracks/Track">
            <Track DISC_NO="{$disc}" TRACK_NO="{@Number}" TRACK_TITLE="{Title}"
                   TRACK_DURATION="00:{@Time}" TRACK_ARTIST="{$artist}" LYRICS="{Lyrics}"
                   COMMENTS="{FreeDBComment}"/>
          </xsl:for-each>
        </xsl:for-each>
      </Tracks>
      <Credits>
        <xsl:for-each select="Credits/Credit">
          <Credit Name="{Name}" Role="{Role}"/>
        </xsl:for-each>
      </Credits>
    </Release>
  </xsl:template>
</xsl:stylesheet>
