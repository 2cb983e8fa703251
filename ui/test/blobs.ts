// jsdom makes no blob addresses; DOM tests get a stand-in that remembers each blob under its
// address, so a test can read what an image address shows. Installed by test/dom.ts.
const blobs = new Map<string, Blob>();
let made = 0;

export function installBlobAddresses(): void {
  Object.assign(URL, {
    createObjectURL: (blob: Blob) => {
      const address = `blob:test/${++made}`;
      blobs.set(address, blob);
      return address;
    },
    revokeObjectURL: (address: string) => void blobs.delete(address),
  });
}

/** The blob a live (not revoked) blob address stands for. */
export function blobAt(address: string | null): Blob | undefined {
  return address === null ? undefined : blobs.get(address);
}
