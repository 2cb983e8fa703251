import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The host serves the built folder from its own scheme, so every address in the page is relative.
export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 2000,
  },
  server: { port: 1420, strictPort: true },
  // Modules are tested in Node (*.test.ts); components and pages in a DOM as the desktop serves
  // them (*.test.tsx, set up by test/dom.ts).
  test: {
    exclude: ['node_modules/**', 'dist/**'],
    projects: [
      { extends: true, test: { name: 'node', include: ['**/*.test.ts'], environment: 'node' } },
      {
        extends: true,
        test: {
          name: 'dom',
          include: ['**/*.test.tsx'],
          environment: 'jsdom',
          setupFiles: ['./test/dom.ts'],
          // A user typing a whole form in jsdom, beside every other file's tests.
          testTimeout: 20_000,
        },
      },
    ],
  },
});
