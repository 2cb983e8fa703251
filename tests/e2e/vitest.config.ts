import { defineConfig } from 'vitest/config';

// Each test file drives its own app under its own Xvfb; files run one at a time so screenshots
// and native dialogs never compete for a display's focus.
export default defineConfig({
  test: {
    include: ['**/*.e2e.ts'],
    exclude: ['node_modules/**'],
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
