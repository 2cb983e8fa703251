// The automation build configured for the hosted-service stand-in (built by
// tests/hosted/build-variant.sh into BUILD/hosted-variant), and the stand-in itself on the
// loopback port that build's page policy admits. A test file that uses it reaches the harness only
// through it: the harness takes its build folder when it loads.
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll } from 'vitest';
import { startStandIn, type StandIn } from '../hosted/standin.mjs';
import type { App } from './harness';

const mainBuildDir = resolve(
  process.env.LARKSPAN_BUILD_DIR ?? join(dirname(fileURLToPath(import.meta.url)), '../../build'),
);
const variantDir = process.env.LARKSPAN_HOSTED_VARIANT_DIR ?? join(mainBuildDir, 'hosted-variant');

export interface HostedVariant {
  harness: typeof import('./harness');
  app: App;
  service: StandIn;
}

/** Starts the stand-in and the variant app (opened) before the file's tests; ends both after them. */
export function useHostedVariant(started: (variant: HostedVariant) => void): void {
  let variant: Partial<HostedVariant> = {};
  beforeAll(async () => {
    const { url, key } = JSON.parse(readFileSync(join(variantDir, 'standin.json'), 'utf8')) as {
      url: string;
      key: string;
    };
    variant.service = await startStandIn({ port: Number(new URL(url).port), key });
    const saved = process.env.LARKSPAN_BUILD_DIR;
    process.env.LARKSPAN_BUILD_DIR = variantDir;
    try {
      variant.harness = await import('./harness');
    } finally {
      if (saved === undefined) delete process.env.LARKSPAN_BUILD_DIR;
      else process.env.LARKSPAN_BUILD_DIR = saved;
    }
    variant.app = await variant.harness.launchApp();
    await variant.app.open();
    started(variant as HostedVariant);
  }, 180_000);
  afterAll(async () => {
    await variant.app?.stop();
    if (variant.app) variant.harness!.removeHome(variant.app.home);
    await variant.service?.close();
    variant = {};
  });
}
