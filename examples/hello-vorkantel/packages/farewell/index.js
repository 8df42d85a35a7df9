export function farewell(name) {
  return `${name} says goodbye.`;
}
