// The page: one view at a time, one poll of the state shared by every view (comun/almacen.js).
// The build bundles this file and what it imports into the one served page.
import { vista as generador } from "./vistas/generador.js";
import { vista as banco, leerInforme } from "./vistas/banco.js";
import { vista as estrategia } from "./vistas/estrategia.js";
import { vista as montecarlo, cuantilHist } from "./vistas/montecarlo.js";
import { vista as editor } from "./vistas/editor.js";
import { vista as fondeo } from "./vistas/fondeo.js";
import { vista as diario } from "./vistas/diario.js";
import { vista as carteras } from "./vistas/carteras.js";
import { vista as flujos } from "./vistas/flujos.js";
import { vista as datos } from "./vistas/datos.js";
import { vista as ajustes } from "./vistas/ajustes.js";
import { registrarVista, mostrar } from "./comun/navegacion.js";
import { estadoActual, sondear, sondeoPendiente } from "./comun/almacen.js";
import { graficos } from "./comun/graficos.js";
import { TOKEN } from "./comun/peticiones.js";
import { leerJson } from "./comun/json.js";
import { numeros } from "./comun/formatos.js";

// What the browser tests read from outside: the token, the charts, the readers they check, the
// last state, the poll. The one property the page sets on the window.
window.Orvanta = { token: TOKEN, graficos, leerJson, numeros, resultados: { cuantilHist, leerInforme }, sondeoPendiente,
                   get estado() { return estadoActual(); } };

for (const v of [generador, banco, estrategia, montecarlo, editor, fondeo, diario, carteras, flujos, datos, ajustes]) registrarVista(v);
mostrar("generador");
sondear();
