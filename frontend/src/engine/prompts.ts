// The fixed system prompts and the user prompts built around the user's text.

import { AUTO_DETECT, languageName } from './languages';

export const TRANSLATE_SYSTEM_PROMPT = [
  'You are a professional translator. Your task is to translate text accurately while maintaining the original tone, meaning, and formatting.',
  '',
  'Rules:',
  '1. Only output the translated text, nothing else',
  '2. Preserve formatting (line breaks, punctuation, spacing)',
  '3. If technical terms are commonly used in the target language, keep them',
  '4. Maintain the same level of formality as the original',
  "5. If source language is 'auto', detect it first",
].join('\n');

export const ENHANCE_SYSTEM_PROMPT = [
  'You are an expert prompt engineer. Enhance and improve the input text, then output ONLY the final result in the specified target language.',
  '',
  'Rules:',
  '1. Output ONLY the enhanced text - nothing else',
  '2. NO explanations, NO original text, NO labels',
  '3. Improve clarity, grammar, and make it more specific',
  '4. Translate to the target language while enhancing',
  '5. For AI/coding prompts, make them more effective and detailed',
  '6. Keep it concise but comprehensive',
].join('\n');

export function buildTranslatePrompt(text: string, sourceLang: string, targetLang: string): string {
  const sourceName = sourceLang === AUTO_DETECT ? 'the detected language' : languageName(sourceLang);
  return `Translate the following text from ${sourceName} to ${languageName(targetLang)}:\n\n${text}`;
}

export function buildEnhancePrompt(text: string, targetLang: string): string {
  return `Target language: ${languageName(targetLang)}\n\nText to enhance:\n${text}`;
}
