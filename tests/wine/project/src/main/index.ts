// The main process of the Windows-shaped example: prints what the runtime and the packed
// application give it. With WINE_E2E_GRANDCHILD set it also leaves a detached grandchild behind
// that writes that file a little later, which the development run must wait for. With
// WINE_E2E_WATCH set (a file for its process ids) it stays running with a child, as an application
// under "dev --watch" does, and says whether the run before it and that run's child had ended.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { app } from 'vorkantel';
import { chain, greet } from 'greeter';

function main(args: string[]): number {
  console.log(`${app.getName()} is running (version ${app.getVersion()}): ${greet('Vorkantel')}`);
  console.log(`  packages: ${chain()}`);
  console.log(`  archive: ${app.getArchiveKind() || 'not packed'}; locales: ${app.getLocales().join(', ') || 'none'}`);
  const readme = app.readResource('README.txt');
  console.log(`  extras: README.txt ${readme ? `(${readme.length} bytes)` : 'missing'}`);
  const renderer = app.getPath('renderer');
  console.log(`  renderer: ${existsSync(renderer) ? `index.html (${readFileSync(renderer).length} bytes)` : 'not bundled (development build)'}`);
  if (args.length > 0) console.log(`  arguments: ${JSON.stringify(args)}`);

  const marker = process.env.WINE_E2E_GRANDCHILD;
  if (marker) {
    const code = `setTimeout(() => require('node:fs').writeFileSync(${JSON.stringify(marker)}, 'grandchild done'), 3000)`;
    const child = spawn(process.execPath, ['-e', code], { detached: true, stdio: 'ignore' });
    child.unref();
    console.log(`  grandchild: started (${child.pid})`);
  }
  return 0;
}

// The watch loop's test changes this line.
const edition = 'first edition';

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

function stayRunning(file: string): void {
  if (existsSync(file)) {
    const before = readFileSync(file, 'utf8').trim().split(' ').map(Number);
    console.log(`  run before: ${before.some(alive) ? 'still running' : 'ended'}`);
  }
  const child = spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000)', file], { stdio: 'ignore' });
  writeFileSync(file, `${process.pid} ${child.pid}`);
  console.log(`  ${edition}: running with a child (${child.pid})`);
  setInterval(() => {}, 1000);
}

const optional = ['fare', 'well'].join('');
const { farewell } = await import(/* @vite-ignore */ optional);

const status = main(process.argv.slice(2));
console.log(`  ${farewell(app.getName())}`);
process.exitCode = status;
if (process.env.WINE_E2E_WATCH) stayRunning(process.env.WINE_E2E_WATCH);
