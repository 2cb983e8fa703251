// The page's only way to reach the host: `invoke(cmd, args)` by command name.
// In the desktop app the shell injects `window.__LARKSPAN_IPC__` before any script runs; tests
// (and anything else outside the window) can install their own transport with `setInvoke`.

export type InvokeArgs = Record<string, unknown> | Uint8Array;
export interface InvokeOptions {
  headers?: Record<string, string>;
}
export type Invoke = (cmd: string, args?: InvokeArgs, options?: InvokeOptions) => Promise<unknown>;

declare global {
  interface Window {
    __LARKSPAN_IPC__?: { invoke: Invoke };
    /** The folder of the app's database files, given by the desktop host. */
    __LARKSPAN_DATA_FOLDER__?: string;
  }
}

function shellIpc(): { invoke: Invoke } | undefined {
  return typeof window === 'undefined' ? undefined : window.__LARKSPAN_IPC__;
}

let transport: Invoke | null = null;
let transportInOrder = false;

/**
 * Replaces the transport (tests use the test host over HTTP). `inOrder`: the host takes the calls
 * in the order they are made, as the window's message channel hands them over.
 */
export function setInvoke(fn: Invoke | null, options: { inOrder?: boolean } = {}): void {
  transport = fn;
  transportInOrder = fn !== null && options.inOrder === true;
}

/**
 * True when the host takes calls in the order they are made, so a call may follow another at once
 * that depends on it (the host holds it until the first has run). Separate HTTP requests may
 * arrive in any order; the window's message channel keeps it.
 */
export function callsInOrder(): boolean {
  return transport ? transportInOrder : shellIpc() !== undefined;
}

/** Calls a host command. Resolves with its JSON answer; rejects with the host's error text. */
export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}, options?: InvokeOptions): Promise<T> {
  const fn = transport ?? shellIpc()?.invoke;
  if (!fn) return Promise.reject(new Error('The desktop host is not available.'));
  return fn(cmd, args, options) as Promise<T>;
}

/** True inside the desktop app: the shell puts its IPC object into every page before any script runs. */
export const inDesktop: boolean = typeof window !== 'undefined' && !!window.__LARKSPAN_IPC__;

/** The folder that holds the desktop app's database files, or null where the host does not say. */
export function dataFolder(): string | null {
  const folder = typeof window === 'undefined' ? undefined : window.__LARKSPAN_DATA_FOLDER__;
  return typeof folder === 'string' && folder !== '' ? folder : null;
}
