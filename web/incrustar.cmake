# Writes the served page: web/index.html with uPlot's style sheet and script written inline at
# their two marks, since the server has no route for other files.
#   cmake -DFUENTE=<web folder> -DDESTINO=<index.html to write> -P incrustar.cmake
file(READ "${FUENTE}/index.html" pagina)
file(READ "${FUENTE}/uplot/uPlot.min.css" estilo)
file(READ "${FUENTE}/uplot/uPlot.iife.min.js" guion)
foreach(marca "<!-- uPlot: estilo -->" "<!-- uPlot: guion -->")
  string(FIND "${pagina}" "${marca}" donde)
  if(donde EQUAL -1)
    message(FATAL_ERROR "index.html no tiene la marca ${marca}")
  endif()
endforeach()
string(REPLACE "<!-- uPlot: estilo -->" "<style>${estilo}</style>" pagina "${pagina}")
string(REPLACE "<!-- uPlot: guion -->" "<script>${guion}</script>" pagina "${pagina}")
file(WRITE "${DESTINO}.tmp" "${pagina}")
file(RENAME "${DESTINO}.tmp" "${DESTINO}")
