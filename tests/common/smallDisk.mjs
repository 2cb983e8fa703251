// A folder on a small file system of its own (small-disk.sh), for tests of what a program does
// when the disk fills up under it.
//
//   const [command, ...args] = onSmallDisk(dataDir, [binary, ...hostArgs]);
//   const child = spawn(command, args);
//   ...                                           // once the program is up (the mount is in place)
//   const disk = fillDisk(child.pid, dataDir);    // from now on a write that needs space fails
//   disk.free();
import { closeSync, openSync, rmSync, statfsSync, writeSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const script = join(dirname(fileURLToPath(import.meta.url)), 'small-disk.sh');
const TMPFS_MAGIC = 0x01021994;
// Anything larger is not one of these disks: never fill it.
const MAX_SIZE = 64 * 1024 * 1024;

export function onSmallDisk(dir, argv, size = '8m') {
  return ['sh', script, size, dir, ...argv];
}

export function fillDisk(pid, dir) {
  // The folder as the process inside sees it: its own mount namespace, through its root.
  const folder = join(`/proc/${pid}/root`, dir);
  const disk = statfsSync(folder);
  const size = disk.blocks * disk.bsize;
  if (disk.type !== TMPFS_MAGIC || size > MAX_SIZE) {
    throw new Error(`${dir}, as process ${pid} sees it, is not a small disk of its own: not filling it`);
  }
  const file = join(folder, '.disk-filler');
  const fd = openSync(file, 'wx');
  try {
    // Large writes first, then smaller ones, until not even one byte more fits.
    const chunk = Buffer.alloc(1 << 20);
    let length = chunk.length;
    let written = 0;
    for (;;) {
      try {
        written += writeSync(fd, chunk, 0, length);
      } catch (error) {
        if (error.code !== 'ENOSPC') throw error;
        if (length === 1) break;
        length = Math.max(1, length >> 4);
      }
      if (written > size) throw new Error(`${dir} took more than its size: not filling it further`);
    }
  } catch (error) {
    rmSync(file, { force: true });
    throw error;
  } finally {
    closeSync(fd);
  }
  return { free: () => rmSync(file, { force: true }) };
}
