import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The build gives exactly four files, all embedded in the desktop program:
// the page, the main script, the lazily loaded updater script and the
// stylesheet, the last three under content-hashed names.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  publicDir: false,
  server: { port: 5180, strictPort: true, host: '127.0.0.1' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        entryFileNames: 'assets/index-[hash:8].js',
        chunkFileNames: 'assets/index-[hash:8].js',
        assetFileNames: 'assets/index-[hash:8][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
    // Rendering tests that take half a second alone ran past the default 5 s
    // on a machine loaded by parallel builds and window checks.
    testTimeout: 30000,
  },
});
