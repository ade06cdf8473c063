// The generator's configuration as its form shows it, for the workflows: {config, mal}, `mal` the
// labels of its number fields that are wrong. The generator view hands in its reader; before
// that, the stored configuration of the state.
import { estadoActual } from "./almacen.js";

let lector = null;
export function leerConfiguracionCon(f) { lector = f; }
export const configuracionGenerador = () => (lector ? lector() : { config: { ...(estadoActual()?.config || {}) }, mal: [] });
