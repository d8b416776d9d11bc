cmake_minimum_required(VERSION 3.25)
# cmake -DTEMPLATE=page.html -DMODULE=torvan-page.js -DPAGE=page.js -DOUTPUT=out.html -P this
# Puts the module's script and the page's script into the HTML template in place of their
# markers, so that the page is one file.
file(READ ${TEMPLATE} html)
file(READ ${MODULE} module)
file(READ ${PAGE} page)
foreach(part module page)
    string(TOLOWER "${${part}}" lower)
    string(FIND "${lower}" "</script" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "${part} script holds </script at offset ${at}: it would end the script element")
    endif()
endforeach()
string(REPLACE "/* torvan:module-script */" "${module}" html "${html}")
string(REPLACE "/* torvan:page-script */" "${page}" html "${html}")
file(WRITE ${OUTPUT} "${html}")
