import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The built page is embedded into the executable and served from our own
// app scheme, so every address in it must be relative to the page's root.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 600,
    rolldownOptions: {
      output: {
        // Libraries in chunks of their own keep the page's own script small;
        // KaTeX lands in its chunk only when the lazily loaded preview asks for it.
        codeSplitting: {
          groups: [
            { name: "vendor-react", test: /node_modules[\\/](react|react-dom|scheduler)[\\/]/ },
            { name: "vendor-i18n", test: /node_modules[\\/](i18next|react-i18next|html-parse-stringify|void-elements)[\\/]/ },
            { name: "vendor-katex", test: /node_modules[\\/]katex[\\/]/ },
          ],
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    // The suite runs beside the end-to-end tests; on a loaded machine the
    // longest cases take several times their usual second or two.
    testTimeout: 30000,
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
