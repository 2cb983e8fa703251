export interface MailPart {
  content_type: string;
  charset: string | null;
  transfer_encoding: string | null;
  disposition: string | null;
  filename: string | null;
  payload_b64: string;
}

/** One accepted message as the server recorded it. */
export interface MailRecord {
  port: string;
  mail_from: string;
  rcpt_tos: string[];
  login: string | null;
  headers: [string, string][];
  content_type: string;
  parts: MailPart[];
  raw: string;
}

export interface MailServer {
  /** Ports by name: starttls, implicit, plain, login_only, … (see smtp_server.py). */
  ports: Record<string, number>;
  /** The test CA that signed the server's certificate. */
  caFile: string;
  messages(): MailRecord[];
  waitForMessages(count: number): Promise<MailRecord[]>;
  /** Messages on the `held` port whose end the server has not answered yet. */
  held(): number;
  /** Answers every message held on the `held` port so far: 250, recorded like any other; or 552 with `refuse`. */
  release(options?: { refuse?: boolean }): void;
  stop(): Promise<void>;
}

export function startMailServer(options: { user: string; password: string }): Promise<MailServer>;
