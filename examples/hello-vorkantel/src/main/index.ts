// The main process: prints what the runtime and the packed application give it, then ends.
import { existsSync, readFileSync } from 'node:fs';
import { app, native } from 'vorkantel';
import { chain, greet } from 'greeter';
import { Greeting } from './gen/greeting';

function main(args: string[]): number {
  const message = greet('Vorkantel');
  console.log(`${app.getName()} is running (version ${app.getVersion()}): ${message}`);
  console.log(`  packages: ${chain()}`);

  const bytes = Greeting.encode({ text: message, count: 3, tags: ['main', 'protobuf'] }).finish();
  const back = Greeting.decode(bytes);
  console.log(`  protobuf: hello.Greeting encoded to ${bytes.length} bytes and read back as "${back.text}" x${back.count}`);

  console.log(`  native: ${native.info() || 'no native library loaded'}`);
  console.log(`  archive: ${app.getArchiveKind() || 'not packed'}; locales: ${app.getLocales().join(', ') || 'none'}`);

  const readme = app.readResource('README.txt');
  const license = app.readResource('licenses/shout.txt');
  console.log(`  extras: README.txt ${readme ? `(${readme.length} bytes)` : 'missing'}, licenses/shout.txt ${license ? 'present' : 'missing'}`);

  const renderer = app.getPath('renderer');
  console.log(`  renderer: ${existsSync(renderer) ? `index.html (${readFileSync(renderer).length} bytes)` : 'not bundled (development build)'}`);
  if (app.getIconPath()) console.log(`  icon: ${app.getIconPath()}`);
  if (args.length > 0) console.log(`  arguments: ${JSON.stringify(args)}`);
  return 0;
}

// "farewell" ships because vorkantel.conf.json lists it in nodeModules: nothing here names it
// literally, so the build's import scan cannot find it.
const optional = ['fare', 'well'].join('');
const { farewell } = await import(/* @vite-ignore */ optional);

const status = main(process.argv.slice(2));
console.log(`  ${farewell(app.getName())}`);
process.exitCode = status;
