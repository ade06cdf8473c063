// The page's code (web/) and its browser tests, checked by `npx eslint` (CTest web_lint).
import js from "@eslint/js";
import globals from "globals";

// Nothing of the page writes onto the window: the test hook in web/principal.js is the one
// property it sets there.
const ventana = [
  { selector: "AssignmentExpression > MemberExpression.left[object.name=/^(window|globalThis|self)$/]",
    message: "La página no pone propiedades en window: solo principal.js, con el gancho de las pruebas." },
  { selector: "UpdateExpression > MemberExpression.argument[object.name=/^(window|globalThis|self)$/]",
    message: "La página no pone propiedades en window: solo principal.js, con el gancho de las pruebas." },
  { selector: "CallExpression[callee.object.name='Object'][callee.property.name=/^(assign|defineProperty|defineProperties)$/][arguments.0.name=/^(window|globalThis|self)$/]",
    message: "La página no pone propiedades en window: solo principal.js, con el gancho de las pruebas." },
];
// A view works inside the section it is given and on the nodes it makes: it looks nothing up in
// the document, so it never reaches another view's section.
const seccionPropia = [
  { selector: "MemberExpression[object.name=/^(document|window|globalThis|self)$/][property.name=/^(getElementById|getElementsByClassName|getElementsByTagName|getElementsByName|querySelector|querySelectorAll|elementFromPoint|elementsFromPoint|body|head|documentElement|forms|images|links|all|document|frames)$/]",
    message: "Una vista solo toca su propia sección (la que recibe en construir) y lo que ella crea." },
  { selector: "ImportExpression", message: "Una vista no carga módulos sobre la marcha: los importa arriba, y nunca otra vista." },
];

export default [
  { ignores: ["build*/**", "node_modules/**"] },
  js.configs.recommended,
  {
    files: ["web/**/*.js"],
    languageOptions: { sourceType: "module", globals: { ...globals.browser } },
    rules: { "no-restricted-syntax": ["error", ...ventana] },
  },
  { files: ["web/principal.js"], rules: { "no-restricted-syntax": "off" } },
  {
    files: ["web/vistas/**/*.js"],
    rules: {
      "no-restricted-syntax": ["error", ...ventana, ...seccionPropia],
      // A view opens another only through comun/navegacion.js (`mostrar`), never by importing it.
      "no-restricted-imports": ["error", { patterns: [{ regex: "^\\./|(^|/)vistas/|(^|/)principal\\.js$",
        message: "Una vista no importa otra vista: lo compartido va en comun/, y se abre otra vista con mostrar()." }] }],
    },
  },
  {
    files: ["web/**/*.mjs", "eslint.config.mjs"],
    // The tests' page functions run in the page, where the test hook `Orvanta` lives.
    languageOptions: { sourceType: "module", globals: { ...globals.node, ...globals.browser, Orvanta: "readonly" } },
  },
  { rules: { "no-unused-vars": ["error", { caughtErrors: "none", args: "none" }], "no-empty": ["error", { allowEmptyCatch: true }] } },
];
