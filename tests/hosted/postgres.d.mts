export const SCHEMA_FILE: string;
export const PLATFORM_FILE: string;

export interface PostgresServer {
  /** The folder holding the server's unix socket (pg's `host`). */
  host: string;
  port: number;
  user: string;
  database: string;
  /** Runs SQL text as the cluster's owner; answers psql's unaligned output. */
  psql(sql: string): Promise<string>;
  /** Stops the server and removes its folder. */
  stop(): Promise<void>;
  kill(): void;
}

export function startPostgres(options?: { schema?: boolean }): Promise<PostgresServer>;
