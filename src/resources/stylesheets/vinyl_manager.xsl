<?xml version="1.0" encoding="UTF-8"?>
<!-- Vinyl Manager XML export to the import release XML. A copy of this file beside the
     program replaces the built-in one. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="UTF-8" indent="yes"/>

  <xsl:template match="/">
    <Zorvane COUNT="{count(collection/album)}">
      <xsl:apply-templates select="collection/album"/>
    </Zorvane>
  </xsl:template>

  <xsl:template match="album">
    <xsl:variable name="disc1" select="disques/disque[1]"/>
    <Release RELEASE_TITLE="{titre}" RELEASE_YEAR="{annee}" ARTIST="{artiste}"
             RELEASE_TYPE="Vinyl" GENRE="{genre}" LABEL="{editeur}" CATALOG_NO="{reference}"
             QUANTITY="1" COMMENTS="{commentaire}" COUNTRY_TEXT="{pays}" CONDITION="{etat}"
             CONDITION_MEDIA="{$disc1/disqueEtat}" COMPOSER="{compositeur}" CONDUCTOR="{chef}"
             ORCHESTRA="{orchestre}" ORIGINAL_RELEASE_YEAR="{anneeParution}"
             IS_COMPILATION="{compilation}" RATING="{cote}" PRICE="{valeur}"
             DATE_PURCHASED="{dateAchat}" MEDIA_COLOR="{$disc1/couleur}"
             CHANNELS="{$disc1/canaux}" DATA_PROVIDER="Vinyl Manager" SIDES="2"
             DISC_COUNT="{count(disques/disque)}">
      <Tracks>
        <xsl:for-each select="disques/disque/*/plage">
          <Track TRACK_NO="{numero}" TRACK_TITLE="{titre}" TRACK_ARTIST="{artiste}"
                 DISC_NO="{../../num}" TRACK_DURATION_SEC="{duree}" LYRICS="{paroles}">
            <xsl:attribute name="SIDE">
              <xsl:choose>
                <xsl:when test="local-name(..) = 'faceA'">A</xsl:when>
                <xsl:when test="local-name(..) = 'faceB'">B</xsl:when>
              </xsl:choose>
            </xsl:attribute>
          </Track>
        </xsl:for-each>
      </Tracks>
      <Images>
        <xsl:if test="string(image/fichier) != ''">
          <Image type="large_file">%RelativePath%\<xsl:value-of select="image/fichier"/></Image>
        </xsl:if>
      </Images>
    </Release>
  </xsl:template>
</xsl:stylesheet>
