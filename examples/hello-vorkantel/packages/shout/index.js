export const version = '1.0.0';

export function shout(text) {
  return text.toUpperCase();
}
