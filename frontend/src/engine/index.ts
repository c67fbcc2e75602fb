export * from './providers';
export * from './languages';
export { APP_CONFIG } from './config';
export * from './prompts';
export { createClient } from './client';
export * from './translate';
export * from './serverModels';
export * from './customEndpoint';
