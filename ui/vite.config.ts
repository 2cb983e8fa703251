import { defineConfig } from 'vitest/config';
import { loadEnv, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { saltSuffixProblem } from './data/payCrypto.js';

// The host serves the built folder from its own scheme, so every address in the page is relative.
export default defineConfig({
  base: './',
  plugins: [react(), checkedSettings()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 2000,
    // A page's chunk is imported when it is needed, and the import fetches what it imports. The
    // preloading Vite adds by default fetches the same files a second time in this engine.
    modulePreload: false,
  },
  server: { port: 1420, strictPort: true },
  // Modules are tested in Node (*.test.ts); components and pages in a DOM as the desktop serves
  // them (*.test.tsx, set up by test/dom.ts).
  test: {
    exclude: ['node_modules/**', 'dist/**'],
    // A hang guard, not a speed check: key derivation, PDF builds and typed forms are CPU-bound,
    // and the whole suite shares the machine with the host tests, so the default 5 s fails under load.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    projects: [
      { extends: true, test: { name: 'node', include: ['**/*.test.ts'], environment: 'node' } },
      {
        extends: true,
        test: {
          name: 'dom',
          include: ['**/*.test.tsx'],
          environment: 'jsdom',
          setupFiles: ['./test/dom.ts'],
        },
      },
    ],
  },
});

// A deployment's payment-key salt suffix is fixed for good once data is stored under it, so a
// malformed one stops the build rather than every sign-in.
function checkedSettings(): Plugin {
  return {
    name: 'larkspan-checked-settings',
    config(_, { mode }) {
      const suffix = (loadEnv(mode, process.cwd(), 'VITE_').VITE_PAY_KEY_SALT_SUFFIX ?? '').trim();
      const problem = suffix === '' ? null : saltSuffixProblem(suffix);
      if (problem) throw new Error(problem);
    },
  };
}
