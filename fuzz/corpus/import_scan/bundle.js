import a from 'lodash/fp';
import "./local";
const x = require("@scope/pkg/sub");
import('node:fs').then(()=>require('fs'));
export * from "vorkantel";
