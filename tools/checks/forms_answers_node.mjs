// The recorded answers of the command forms as the page reads them: node's
// JSON.parse must accept every file under app/tests/data/forms/answers/.
// Usage: node forms_answers_node.mjs <torvane-dev> <source-root>.
import fs from 'node:fs';
import path from 'node:path';

const [, root] = process.argv.slice(2);
const dir = path.join(root, 'app', 'tests', 'data', 'forms', 'answers');
const files = fs.readdirSync(dir).filter((f) => f.endsWith('.json')).sort();
if (files.length === 0) {
  console.error('no recorded answers found');
  process.exit(1);
}
let failures = 0;
for (const f of files) {
  const text = new TextDecoder('utf-8', { fatal: true }).decode(fs.readFileSync(path.join(dir, f)));
  try {
    JSON.parse(text);
  } catch (e) {
    failures += 1;
    console.error(`${f}: ${e.message}`);
  }
}
if (failures) process.exit(1);
console.log(`${files.length} recorded answers parse in node`);
