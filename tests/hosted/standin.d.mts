export const DEFAULT_KEY: string;

export interface StandInUser {
  id: string;
  email: string;
  email_confirmed_at: string | null;
  [key: string]: unknown;
}

export interface StandInRequest {
  method: string;
  path: string;
  query: string;
  body: unknown;
  userId: string | null;
}

export interface StandInMail {
  kind: 'recovery' | 'signup';
  email: string;
  redirectTo: string | null;
  appLink?: string;
}

export interface FunctionReply {
  status?: number;
  body?: unknown;
}

export interface StandInSession {
  access_token: string;
  refresh_token: string;
  expires_in: number;
  expires_at: number;
  token_type: string;
  user: StandInUser;
}

export interface StandIn {
  key: string;
  url: string;
  requests: StandInRequest[];
  mails: StandInMail[];
  connectRows: Map<string, Record<string, unknown>[]>;
  tableMissing: boolean;
  autoConfirm: boolean;
  logoutStatus: number;
  functionReplies: Map<string, FunctionReply>;
  addUser(user: { email: string; password: string; confirmed?: boolean }): StandInUser;
  userByEmail(email: string): StandInUser | null;
  passwordOf(email: string): string | null;
  setConnectRows(email: string, rows: Record<string, unknown>[]): void;
  setFunctionReply(name: string, reply: FunctionReply | null): void;
  sessionFor(email: string): StandInSession;
  /** With a database: SQL as its owner, past the row-level rules. */
  query<T = Record<string, unknown>>(sql: string, params?: unknown[]): Promise<T[]>;
  storeConnection(userId: string, accountId: string | null): Promise<void>;
  reset(): void;
  close(): Promise<void>;
}

/** How to reach a PostgreSQL server (pg's connection options). */
export interface DatabaseConnection {
  host: string;
  port: number;
  user: string;
  database: string;
}

export function startStandIn(options?: { port?: number; key?: string; database?: DatabaseConnection | null }): Promise<StandIn>;
