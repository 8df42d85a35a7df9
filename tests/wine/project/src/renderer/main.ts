// The renderer of the Windows-shaped example: a greeting without the generated Protocol Buffers code.
const target = document.getElementById('greeting');
if (target) target.textContent = 'Hello from the renderer';
