import { readFileSync } from 'node:fs';
import { defineConfig, type UserConfig } from 'vite';

const ownName: string = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')).name ?? '';

// A bare specifier names an npm package (or a Node built-in): the main bundle keeps it as an
// import, so that node loads it from the packed node_modules and the build tool sees which
// packages to pack. Package imports ("#config", from the "imports" of package.json) and the
// application's own name point at its source files, which are not packed: they go into the bundle.
function isPackage(id: string): boolean {
  if (id.startsWith('#') || id === ownName || id.startsWith(ownName + '/')) return false;
  return !id.startsWith('.') && !id.startsWith('/') && !id.startsWith('\0') && !/^[A-Za-z]:[\\/]/.test(id);
}

// Worker files are entries of their own: list them here, and start them from the main process with
// new Worker(new URL('./worker.js', import.meta.url)), which finds out/main/worker.js.
const mainEntries: Record<string, string> = { index: './src/main/index.ts' };

// "vorkantel build" runs "vite build --mode main" and, for production, "--mode renderer".
export default defineConfig(({ mode }): UserConfig => {
  if (mode === 'main') {
    return {
      build: {
        ssr: true,
        outDir: 'out/main',
        emptyOutDir: true,
        target: 'node18',
        minify: false,
        rollupOptions: {
          input: mainEntries,
          external: isPackage,
          output: { format: 'es', entryFileNames: '[name].js' },
        },
      },
    };
  }
  if (mode === 'renderer') {
    return {
      root: 'src/renderer',
      base: './',
      build: {
        outDir: '../../out/renderer',
        emptyOutDir: true,
      },
    };
  }
  throw new Error(`unknown mode "${mode}": use --mode main or --mode renderer`);
});
