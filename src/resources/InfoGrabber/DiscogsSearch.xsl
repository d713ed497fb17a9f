<?xml version="1.0" encoding="utf-8"?>
<!-- Discogs database search (JSON, turned into generic XML) to the standard
     release XML: one Release per result of type release. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="utf-8" indent="no"/>

  <!-- "Name (2)" is how Discogs tells labels and artists of one name apart. -->
  <xsl:template name="plain-name">
    <xsl:param name="name"/>
    <xsl:variable name="tail" select="substring-after($name, ' (')"/>
    <xsl:choose>
      <xsl:when test="$tail != '' and substring($tail, string-length($tail)) = ')' and string(number(substring($tail, 1, string-length($tail) - 1))) != 'NaN'">
        <xsl:value-of select="substring-before($name, ' (')"/>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$name"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="/">
    <SearchResults>
      <xsl:for-each select="/Data/results/*[not(type) or type = 'release']">
        <xsl:variable name="title" select="string(title)"/>
        <Release DATAPROVIDER="Discogs">
          <xsl:attribute name="RELEASE_ID"><xsl:value-of select="id"/></xsl:attribute>
          <xsl:attribute name="DISCOGS_ID"><xsl:value-of select="id"/></xsl:attribute>
          <xsl:choose>
            <xsl:when test="contains($title, ' - ')">
              <xsl:attribute name="ARTIST">
                <xsl:call-template name="plain-name">
                  <xsl:with-param name="name" select="substring-before($title, ' - ')"/>
                </xsl:call-template>
              </xsl:attribute>
              <xsl:attribute name="RELEASE_TITLE"><xsl:value-of select="substring-after($title, ' - ')"/></xsl:attribute>
            </xsl:when>
            <xsl:otherwise>
              <xsl:attribute name="RELEASE_TITLE"><xsl:value-of select="$title"/></xsl:attribute>
            </xsl:otherwise>
          </xsl:choose>
          <xsl:if test="format/Array0">
            <xsl:attribute name="RELEASE_TYPE"><xsl:value-of select="format/Array0"/></xsl:attribute>
          </xsl:if>
          <xsl:if test="label/Array0">
            <xsl:attribute name="LABEL">
              <xsl:call-template name="plain-name">
                <xsl:with-param name="name" select="string(label/Array0)"/>
              </xsl:call-template>
            </xsl:attribute>
          </xsl:if>
          <!-- The "barcode" list mixes barcodes with matrix and catalogue numbers:
               take a typed barcode when the result has one, else the first entry
               that reads as an EAN or UPC (8, 12, 13 or 14 digits). -->
          <xsl:variable name="typed" select="identifiers/*[type = 'Barcode'][1]/value"/>
          <xsl:variable name="code" select="barcode/*[translate(translate(., ' -', ''), '0123456789', '') = '' and (string-length(translate(., ' -', '')) = 8 or string-length(translate(., ' -', '')) = 12 or string-length(translate(., ' -', '')) = 13 or string-length(translate(., ' -', '')) = 14)][1]"/>
          <xsl:choose>
            <xsl:when test="$typed">
              <xsl:attribute name="EAN"><xsl:value-of select="translate($typed, ' -', '')"/></xsl:attribute>
            </xsl:when>
            <xsl:when test="$code">
              <xsl:attribute name="EAN"><xsl:value-of select="translate($code, ' -', '')"/></xsl:attribute>
            </xsl:when>
          </xsl:choose>
          <xsl:if test="catno and catno != 'none'">
            <xsl:attribute name="CATALOG_NO"><xsl:value-of select="catno"/></xsl:attribute>
          </xsl:if>
          <xsl:if test="year and year != 'null'">
            <xsl:attribute name="RELEASE_YEAR"><xsl:value-of select="year"/></xsl:attribute>
          </xsl:if>
          <xsl:if test="country and country != 'null'">
            <xsl:attribute name="COUNTRY"><xsl:value-of select="country"/></xsl:attribute>
          </xsl:if>
          <xsl:if test="genre/Array0">
            <xsl:attribute name="GENRE"><xsl:value-of select="genre/Array0"/></xsl:attribute>
          </xsl:if>
          <xsl:if test="genre/* or style/*">
            <Genres>
              <xsl:for-each select="genre/* | style/*">
                <Genre><xsl:value-of select="."/></Genre>
              </xsl:for-each>
            </Genres>
          </xsl:if>
          <xsl:if test="format/*">
            <ReleaseTypes>
              <xsl:for-each select="format/*">
                <ReleaseType><xsl:value-of select="."/></ReleaseType>
              </xsl:for-each>
            </ReleaseTypes>
          </xsl:if>
          <xsl:if test="label/*">
            <Labels>
              <xsl:for-each select="label/*">
                <Label>
                  <xsl:call-template name="plain-name">
                    <xsl:with-param name="name" select="string(.)"/>
                  </xsl:call-template>
                </Label>
              </xsl:for-each>
            </Labels>
          </xsl:if>
          <xsl:if test="(thumb and thumb != '' and thumb != 'null') or (cover_image and cover_image != '' and cover_image != 'null')">
            <Images>
              <xsl:if test="thumb and thumb != '' and thumb != 'null'">
                <Image type="thumb"><xsl:value-of select="thumb"/></Image>
              </xsl:if>
              <xsl:if test="cover_image and cover_image != '' and cover_image != 'null'">
                <Image type="large"><xsl:value-of select="cover_image"/></Image>
              </xsl:if>
            </Images>
          </xsl:if>
        </Release>
      </xsl:for-each>
    </SearchResults>
  </xsl:template>
</xsl:stylesheet>
