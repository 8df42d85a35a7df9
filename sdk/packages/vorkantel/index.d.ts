export interface App {
  readonly isPackaged: boolean;
  getName(): string;
  getVersion(): string;
  getPath(name: 'app' | 'resources' | 'exe' | 'renderer'): string;
  getLocales(): string[];
  getArchiveKind(): 'app.bin' | 'app.zip' | '';
  getIconPath(): string;
  readResource(relativePath: string): string | undefined;
}

export interface Native {
  info(): string;
}

export interface Debugging {
  remoteDebuggingPort(): number;
}

export declare const app: App;
export declare const native: Native;
export declare const debugging: Debugging;

declare const vorkantel: { app: App; native: Native; debugging: Debugging };
export default vorkantel;
