// The application's view of the runtime that started it. The runtime describes the application
// through environment variables; outside a runtime (plain node) the values fall back to defaults.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const env = process.env;

function list(text) {
  return text ? text.split(',').filter(Boolean) : [];
}

export const app = Object.freeze({
  /** True when a Vorkantel runtime started this process. */
  isPackaged: Boolean(env.VORKANTEL_APP_PATH),

  /** The application's name from vorkantel.conf.json. */
  getName() {
    return env.VORKANTEL_APP_NAME ?? 'vorkantel-app';
  },

  /** The application's version text: "major.minor.patch" or "SNAPSHOT". */
  getVersion() {
    return env.VORKANTEL_APP_VERSION ?? 'SNAPSHOT';
  },

  /**
   * A folder or file of the running application:
   * "app" (the unpacked application), "resources" (beside the executable: extras, add-ons),
   * "exe" (the application's executable), "renderer" (the renderer's index.html).
   */
  getPath(name) {
    switch (name) {
      case 'app':
        return env.VORKANTEL_APP_PATH ?? process.cwd();
      case 'resources':
        return env.VORKANTEL_RESOURCES_PATH ?? process.cwd();
      case 'exe':
        return env.VORKANTEL_EXE_PATH ?? process.execPath;
      case 'renderer':
        return join(this.getPath('app'), 'out', 'renderer', 'index.html');
      default:
        throw new Error(`unknown path name ${JSON.stringify(name)}`);
    }
  },

  /** The locales the runtime ships with the application, such as ["de", "en-US", "fr"]. */
  getLocales() {
    return list(env.VORKANTEL_LOCALES);
  },

  /** Where the packed application came from: "app.bin" (encrypted) or "app.zip". */
  getArchiveKind() {
    return env.VORKANTEL_ARCHIVE ?? '';
  },

  /** The window icon given to the runtime, when there is one. */
  getIconPath() {
    return env.VORKANTEL_APP_ICON ?? '';
  },

  /** Reads a file that lies in the resources folder (extras), or undefined when it is absent. */
  readResource(relativePath) {
    const file = join(this.getPath('resources'), relativePath);
    return existsSync(file) ? readFileSync(file, 'utf8') : undefined;
  },
});

export const native = Object.freeze({
  /** What the application's native client library reports, or "" without one. */
  info() {
    return env.VORKANTEL_NATIVE_INFO ?? '';
  },
});

export const debugging = Object.freeze({
  /** The renderer's remote debugging port, or 0. */
  remoteDebuggingPort() {
    return Number(env.VORKANTEL_REMOTE_DEBUGGING_PORT ?? 0);
  },
});

export default { app, native, debugging };
