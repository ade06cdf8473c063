# Writes the served page: web/index.html with the page's style sheet, and the page's modules
# bundled by esbuild into one script and one style sheet (uPlot's, from its npm package), each
# written inline at its mark, since the server has no route for other files.
#   cmake -DFUENTE=<web folder> -DESBUILD=<esbuild program> -DUPLOT=<uplot package folder> -DDESTINO=<index.html to write> -P incrustar.cmake
if(NOT EXISTS "${ESBUILD}" OR NOT EXISTS "${UPLOT}/package.json")
  message(FATAL_ERROR "Faltan esbuild (${ESBUILD}) o uPlot (${UPLOT}), con los que se hace la página: ejecuta «npm ci» en la raíz del repositorio y vuelve a compilar.")
endif()
# uPlot's notice (MIT licence) heads the script, with the version the lock file installed.
file(READ "${UPLOT}/package.json" paquete)
string(JSON version_uplot GET "${paquete}" version)
execute_process(
  COMMAND "${ESBUILD}" "${FUENTE}/principal.js" --bundle --format=iife --target=es2022 --charset=utf8
          --legal-comments=none --log-level=warning
          "--banner:js=/*! uPlot v${version_uplot} · (c) Leon Sorokin · MIT · https://github.com/leeoniya/uPlot */"
          "--outfile=${DESTINO}.guion.js"
  WORKING_DIRECTORY "${FUENTE}" RESULT_VARIABLE resultado)
if(NOT resultado EQUAL 0)
  message(FATAL_ERROR "esbuild no pudo reunir los módulos de la página (${resultado})")
endif()
file(READ "${DESTINO}.guion.js" guion_pagina)
file(READ "${DESTINO}.guion.css" estilo_modulos)
file(REMOVE "${DESTINO}.guion.js" "${DESTINO}.guion.css")
file(READ "${FUENTE}/index.html" pagina)
file(READ "${FUENTE}/estilo.css" estilo_pagina)
foreach(marca "<!-- estilo de los modulos -->" "<!-- estilo -->" "<!-- pagina: guion -->")
  string(FIND "${pagina}" "${marca}" donde)
  if(donde EQUAL -1)
    message(FATAL_ERROR "index.html no tiene la marca ${marca}")
  endif()
endforeach()
string(FIND "${guion_pagina}" "</script" cierre)
if(NOT cierre EQUAL -1)
  message(FATAL_ERROR "el guion de la página no puede contener </script")
endif()
string(REPLACE "<!-- estilo de los modulos -->" "<style>\n${estilo_modulos}</style>" pagina "${pagina}")
string(REPLACE "<!-- estilo -->" "<style>\n${estilo_pagina}</style>" pagina "${pagina}")
string(REPLACE "<!-- pagina: guion -->" "<script>\n${guion_pagina}</script>" pagina "${pagina}")
file(WRITE "${DESTINO}.tmp" "${pagina}")
file(RENAME "${DESTINO}.tmp" "${DESTINO}")
