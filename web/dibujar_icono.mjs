// Draws web/icono.png: a rising equity line on a dark rounded square, 64 × 64.
//   node web/dibujar_icono.mjs
import { writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

const N = 64;
const px = new Uint8Array(N * N * 4);
const poner = (x, y, [r, g, b, a]) => {
  if (x < 0 || y < 0 || x >= N || y >= N) return;
  const i = (y * N + x) * 4;
  px.set([r, g, b, a], i);
};
// Rounded square.
for (let y = 0; y < N; y++)
  for (let x = 0; x < N; x++) {
    const dx = Math.max(0, Math.abs(x - 31.5) - 22), dy = Math.max(0, Math.abs(y - 31.5) - 22);
    if (dx * dx + dy * dy <= 100) poner(x, y, [18, 38, 63, 255]);
  }
// The line: up, a dip, up again, drawn thick.
const puntos = [[10, 48], [22, 36], [30, 42], [42, 24], [54, 14]];
for (let k = 0; k + 1 < puntos.length; k++) {
  const [x0, y0] = puntos[k], [x1, y1] = puntos[k + 1];
  for (let t = 0; t <= 1; t += 0.005) {
    const x = x0 + (x1 - x0) * t, y = y0 + (y1 - y0) * t;
    for (let oy = -2; oy <= 2; oy++)
      for (let ox = -2; ox <= 2; ox++)
        if (ox * ox + oy * oy <= 5) poner(Math.round(x + ox), Math.round(y + oy), [90, 200, 120, 255]);
  }
}
// PNG: signature, IHDR, IDAT (filter 0 on each row), IEND.
const crcTabla = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = crcTabla[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const trozo = (tipo, datos) => {
  const cab = Buffer.alloc(8);
  cab.writeUInt32BE(datos.length, 0);
  cab.write(tipo, 4, "ascii");
  const fin = Buffer.alloc(4);
  fin.writeUInt32BE(crc(Buffer.concat([cab.subarray(4), datos])), 0);
  return Buffer.concat([cab, datos, fin]);
};
const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(N, 0);
ihdr.writeUInt32BE(N, 4);
ihdr.set([8, 6, 0, 0, 0], 8);
const filas = Buffer.alloc(N * (N * 4 + 1));
for (let y = 0; y < N; y++) filas.set(px.subarray(y * N * 4, (y + 1) * N * 4), y * (N * 4 + 1) + 1);
const png = Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), trozo("IHDR", ihdr),
                           trozo("IDAT", deflateSync(filas, { level: 9 })), trozo("IEND", Buffer.alloc(0))]);
writeFileSync(new URL("./icono.png", import.meta.url), png);
