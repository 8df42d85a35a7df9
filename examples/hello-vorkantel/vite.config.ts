import { defineConfig, type UserConfig } from 'vite';

// A bare specifier names an npm package (or a Node built-in): the main bundle keeps it as an
// import, so that node loads it from the packed node_modules and the build tool sees which
// packages to pack.
function isPackage(id: string): boolean {
  return !id.startsWith('.') && !id.startsWith('/') && !id.startsWith('\0') && !/^[A-Za-z]:[\\/]/.test(id);
}

// "vorkantel build" runs "vite build --mode main" and, for production, "--mode renderer".
export default defineConfig(({ mode }): UserConfig => {
  if (mode === 'main') {
    return {
      build: {
        ssr: 'src/main/index.ts',
        outDir: 'out/main',
        emptyOutDir: true,
        target: 'node18',
        minify: false,
        rollupOptions: {
          external: isPackage,
          output: { format: 'es', entryFileNames: 'index.js' },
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
