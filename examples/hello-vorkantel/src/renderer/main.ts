// The renderer: shows a greeting that went through the generated Protocol Buffers code.
import { Greeting } from './gen/greeting';

const sent = Greeting.encode({ text: 'Hello from the renderer', count: 1, tags: ['renderer'] }).finish();
const received = Greeting.decode(sent);

const target = document.getElementById('greeting');
if (target) target.textContent = `${received.text} (${sent.length} bytes on the wire)`;
