// The strategy open in the strategy view: the views that work on one strategy start from it.
let abierta = null;
export const abrirEstrategia = (id) => { abierta = id || null; };
export const estrategiaAbierta = () => abierta;
