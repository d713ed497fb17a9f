# Writes one help page at build time: the head that every page shares (page.htm.in), the
# page's own text and the closing tags. The page's title is the text of its <h1>.
#   cmake -DTEXT=<page text> -DHEAD=<page.htm.in> -DOUT=<page> -P AssembleHelpPage.cmake
file(READ ${TEXT} ZRV_HELP_BODY)
if(NOT ZRV_HELP_BODY MATCHES "<h1>([^<]+)</h1>")
  message(FATAL_ERROR "${TEXT}: a help page starts with its title in <h1>")
endif()
set(ZRV_HELP_TITLE "${CMAKE_MATCH_1}")
configure_file(${HEAD} ${OUT} @ONLY)
