// The main process of the Windows-shaped example: prints what the runtime and the packed
// application give it. With WINE_E2E_GRANDCHILD set it also leaves a detached grandchild behind
// that writes that file a little later, which the development run must wait for.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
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

const optional = ['fare', 'well'].join('');
const { farewell } = await import(/* @vite-ignore */ optional);

const status = main(process.argv.slice(2));
console.log(`  ${farewell(app.getName())}`);
process.exitCode = status;
