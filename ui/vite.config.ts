import { defineConfig } from 'vitest/config';
import { loadEnv } from 'vite';
import react from '@vitejs/plugin-react';
import { saltSuffixProblem } from './data/payCrypto';

// The host serves the built folder from its own scheme, so every address in the page is relative.
export default defineConfig(({ mode }) => {
  // A deployment's payment-key salt suffix is fixed for good once data is stored under it, so a
  // malformed one stops the build rather than every sign-in.
  const suffix = (loadEnv(mode, process.cwd(), 'VITE_').VITE_PAY_KEY_SALT_SUFFIX ?? '').trim();
  const problem = suffix === '' ? null : saltSuffixProblem(suffix);
  if (problem) throw new Error(problem);
  return {
    base: './',
    plugins: [react()],
    build: {
      outDir: 'dist',
      emptyOutDir: true,
      target: 'es2022',
      chunkSizeWarningLimit: 2000,
    },
    server: { port: 1420, strictPort: true },
    test: {
      include: ['**/*.test.ts', '**/*.test.tsx'],
      exclude: ['node_modules/**', 'dist/**'],
      environment: 'node',
    },
  };
});
