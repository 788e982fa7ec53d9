/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The shell serves dist/ from the program's embedded asset table at "app://localhost/" and puts
// one hash per script module into the page's policy, so the page must carry no inline script.
export default defineConfig({
  plugins: [react()],
  base: '/',
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    target: 'es2022',
    sourcemap: false,
    // Keeps the icon inlined nowhere: every asset the page names is a file of the table.
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        // React and its scheduler are the interface library every module shares; one chunk
        // lets the page preload it beside the entry module.
        manualChunks(id) {
          if (/node_modules\/(react|react-dom|scheduler)\//.test(id)) return 'react';
          return undefined;
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    restoreMocks: true,
    // The shared build machine runs many suites at once; a rendered view may need more than the
    // default five seconds there.
    testTimeout: 30000,
    setupFiles: ['src/test/setup.ts'],
  },
});
