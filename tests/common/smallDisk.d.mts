/** The command line that runs `argv` with the folder `dir` on a tmpfs of `size` (default 8m) of its own. */
export function onSmallDisk(dir: string, argv: string[], size?: string): string[];

export interface FullDisk {
  /** Removes what filled the disk. */
  free(): void;
}

/** Fills the small disk at `dir` as the process `pid` (started through onSmallDisk, or a child of it) sees it. */
export function fillDisk(pid: number, dir: string): FullDisk;
