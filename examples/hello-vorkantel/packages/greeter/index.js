import { shout, version as shoutVersion } from 'shout';

export const version = '1.0.0';

export function greet(name) {
  return `${shout(`Hello, ${name}`)}!`;
}

export function chain() {
  return `greeter ${version} -> shout ${shoutVersion}`;
}
