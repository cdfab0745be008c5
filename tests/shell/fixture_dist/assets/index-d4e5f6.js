import { label } from './label-0a1b2c.js';

document.getElementById('root').textContent = label;
window.fixtureReady = true;
