// Reads the LAS fixtures with Node's LAS loader and compares every point
// (coordinates and class) with what the test writer put in.
// Usage: node check.mjs FIXTURE_DIR
import {readFileSync} from 'fs';
import {join} from 'path';
import {load} from '@loaders.gl/core';
import {LASLoader} from '@loaders.gl/las';

const dir = process.argv[2];
const names = JSON.parse(readFileSync(join(dir, 'node_points.json'), 'utf8'));
let passed = 0;
let failed = 0;
for (const name of names) {
  const expected = JSON.parse(readFileSync(join(dir, name + '.json'), 'utf8'));
  const bytes = readFileSync(join(dir, name + '.las'));
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  const problems = [];
  try {
    const data = await load(buffer, LASLoader, {worker: false, las: {fp64: true}});
    const position = data.attributes.POSITION.value;
    // The loader hands on the whole byte that holds the class in formats
    // 0 to 5: the class is its low five bits.
    const classification = data.attributes.classification.value;
    if (position.length !== 3 * expected.length) {
      problems.push(`${position.length / 3} points, expected ${expected.length}`);
    }
    expected.forEach(([x, y, z, c], k) => {
      const got = [position[3 * k], position[3 * k + 1], position[3 * k + 2]];
      if ([x, y, z].some((v, i) => !(Math.abs(v - got[i]) <= 1e-6))) {
        problems.push(`point ${k}: ${got} expected ${[x, y, z]}`);
      }
      if ((classification[k] & 0x1f) !== c) {
        problems.push(`point ${k}: class ${classification[k] & 0x1f} expected ${c}`);
      }
    });
  } catch (error) {
    problems.push(`cannot be read: ${error.message}`);
  }
  if (names.length === 0 || problems.length > 0) {
    failed++;
    console.log(`FAIL ${name}: ${problems.slice(0, 5).join('; ')}`);
  } else {
    passed++;
    console.log(`ok ${name}`);
  }
}
if (names.length === 0) failed++;
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
