// The page's code (web/) and its browser tests, checked by `npx eslint` (CTest web_lint).
import js from "@eslint/js";
import globals from "globals";

export default [
  { ignores: ["web/uplot/**", "build*/**", "node_modules/**"] },
  js.configs.recommended,
  {
    files: ["web/**/*.js"],
    languageOptions: { sourceType: "module", globals: { ...globals.browser, uPlot: "readonly" } },
  },
  {
    files: ["web/**/*.mjs", "eslint.config.mjs"],
    // The tests' page functions run in the page, where the test hook `Orvanta` lives.
    languageOptions: { sourceType: "module", globals: { ...globals.node, ...globals.browser, Orvanta: "readonly" } },
  },
  { rules: { "no-unused-vars": ["error", { caughtErrors: "none", args: "none" }], "no-empty": ["error", { allowEmptyCatch: true }] } },
];
