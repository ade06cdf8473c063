# Writes the served page: web/index.html with uPlot's style sheet and script, the page's style
# sheet, and the page's modules bundled by esbuild into one script, each written inline at its
# mark, since the server has no route for other files.
#   cmake -DFUENTE=<web folder> -DESBUILD=<esbuild program> -DDESTINO=<index.html to write> -P incrustar.cmake
if(NOT EXISTS "${ESBUILD}")
  message(FATAL_ERROR "Falta esbuild (${ESBUILD}), que reúne los módulos de la página: ejecuta «npm ci» en la raíz del repositorio y vuelve a compilar.")
endif()
execute_process(
  COMMAND "${ESBUILD}" "${FUENTE}/principal.js" --bundle --format=iife --target=es2022 --charset=utf8
          --legal-comments=none --log-level=warning "--outfile=${DESTINO}.js.tmp"
  WORKING_DIRECTORY "${FUENTE}" RESULT_VARIABLE resultado)
if(NOT resultado EQUAL 0)
  message(FATAL_ERROR "esbuild no pudo reunir los módulos de la página (${resultado})")
endif()
file(READ "${DESTINO}.js.tmp" guion_pagina)
file(REMOVE "${DESTINO}.js.tmp")
file(READ "${FUENTE}/index.html" pagina)
file(READ "${FUENTE}/estilo.css" estilo_pagina)
file(READ "${FUENTE}/uplot/uPlot.min.css" estilo)
file(READ "${FUENTE}/uplot/uPlot.iife.min.js" guion)
foreach(marca "<!-- uPlot: estilo -->" "<!-- estilo -->" "<!-- uPlot: guion -->" "<!-- pagina: guion -->")
  string(FIND "${pagina}" "${marca}" donde)
  if(donde EQUAL -1)
    message(FATAL_ERROR "index.html no tiene la marca ${marca}")
  endif()
endforeach()
string(FIND "${guion_pagina}" "</script" cierre)
if(NOT cierre EQUAL -1)
  message(FATAL_ERROR "el guion de la página no puede contener </script")
endif()
string(REPLACE "<!-- uPlot: estilo -->" "<style>${estilo}</style>" pagina "${pagina}")
string(REPLACE "<!-- estilo -->" "<style>\n${estilo_pagina}</style>" pagina "${pagina}")
string(REPLACE "<!-- uPlot: guion -->" "<script>${guion}</script>" pagina "${pagina}")
string(REPLACE "<!-- pagina: guion -->" "<script>\n${guion_pagina}</script>" pagina "${pagina}")
file(WRITE "${DESTINO}.tmp" "${pagina}")
file(RENAME "${DESTINO}.tmp" "${DESTINO}")
